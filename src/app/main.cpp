// trevalux: the desktop program.
#include <QApplication>
#include <QIcon>

#include "app/app_dialogs.h"
#include "app/desktop_notifier.h"
#include "app/program.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trevalux"));
    QApplication::setDesktopFileName(trevalux::app::kDesktopEntryId);
    trevalux::app::TAppDialogs dialogs;
    // Files given on the command line (the desktop entry's "Open With").
    return trevalux::app::RunProgram(dialogs, QString(), QCoreApplication::arguments().mid(1));
}
