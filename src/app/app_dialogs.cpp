/*
 * Default versions of the dialog hooks. Each one builds a QMessageBox or QFileDialog on the stack,
 * parented to AParent, and runs it modally with exec(). So every call blocks until the user
 * answers and returns that answer directly.
 */
#include "app/app_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "shell/front_end_rules.h"

namespace trevalux::app {

void TAppDialogs::Information(QWidget* AParent, const QString& AText)
{
    QMessageBox box(
        QMessageBox::Information, kCaptionInformation, PlainLineBreaks(AText), QMessageBox::Ok, AParent);
    box.exec();
}

bool TAppDialogs::Confirm(QWidget* AParent, const QString& AText)
{
    QMessageBox box(QMessageBox::Question, kCaptionConfirmation, PlainLineBreaks(AText),
        QMessageBox::Yes | QMessageBox::No, AParent);
    // Yes is the default button, so pressing Enter counts as Yes and Confirm returns true.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QString TAppDialogs::ChooseFolder(QWidget* AParent, const QString& AHeadline, const QString& AStart)
{
    return QFileDialog::getExistingDirectory(AParent, AHeadline, AStart, QFileDialog::ShowDirsOnly);
}

QStringList TAppDialogs::ChooseFiles(QWidget* AParent, const QStringList& AFilters)
{
    QFileDialog dialog(AParent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(AFilters);
    // With an empty filter list no filter is selected, because front() on an empty list must not
    // be called.
    if (!AFilters.isEmpty())
        dialog.selectNameFilter(AFilters.front());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace trevalux::app
