// TAppDialogs: every modal question or message the desktop program asks.
//
// The windows never call QMessageBox or QFileDialog themselves; they go
// through one TAppDialogs, so that a test can put in its own that records
// the texts and answers from a script without blocking. The default one
// shows the real dialogs.
//
// UI thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace trevalux::app {

inline const QString kCaptionInformation = QStringLiteral("Information");
inline const QString kCaptionConfirmation = QStringLiteral("Confirmation");
inline const QString kFolderHeadline = QStringLiteral("Choose the required output folder below :");

class TAppDialogs {
public:
    virtual ~TAppDialogs() = default;

    // Caption "Information", the information icon, OK.
    virtual void Information(QWidget* AParent, const QString& AText);
    // Caption "Confirmation", the question icon, Yes and No; true for Yes.
    virtual bool Confirm(QWidget* AParent, const QString& AText);
    // The folder dialog with AHeadline, starting at AStart; empty when
    // cancelled.
    virtual QString ChooseFolder(QWidget* AParent, const QString& AHeadline, const QString& AStart);
    // The open dialog for several existing files with the name filters
    // AFilters (the first is the default one); empty when cancelled.
    virtual QStringList ChooseFiles(QWidget* AParent, const QStringList& AFilters);
};

} // namespace trevalux::app
