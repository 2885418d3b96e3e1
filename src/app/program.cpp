/*
 * Builds the windows and runs the event loop. TProgramWindows makes the main window first and the
 * about window and options dialog only when it bound the libraries; RunProgram gives the main
 * window its dialogs before showing it and takes them back once the loop ends.
 */
#include "app/program.h"

#include <QApplication>

#include "app/app_dialogs.h"

namespace trevalux::app {

TProgramWindows::TProgramWindows(const QString& ACommonFolder)
    : Form1(ACommonFolder)
{
    if (!Form1.Bound())
        return;
    About = std::make_unique<TFormAbout>(&Form1);
    Form4 = std::make_unique<TForm4>(
        Form1.Controller(), Form1.Options(), [this] { Form1.LoadSettings(); }, &Form1);
    Form1.SetForms(About.get(), Form4.get());
}

int RunProgram(TAppDialogs& ADialogs, const QString& ACommonFolder, const QStringList& AFiles)
{
    TProgramWindows windows(ACommonFolder);
    if (!windows.Form1.Bound()) {
        ADialogs.Information(nullptr, kMsgLibrariesMissing);
        return 1;
    }
    windows.Form1.SetDialogs(&ADialogs);
    windows.Form1.show();
    if (!AFiles.isEmpty())
        windows.Form1.AddDroppedPaths(AFiles);
    const int result = QApplication::exec();
    windows.Form1.SetDialogs(nullptr);
    return result;
}

} // namespace trevalux::app
