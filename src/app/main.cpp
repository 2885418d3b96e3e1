// trevalux: the desktop program.
#include <QApplication>
#include <QIcon>

#include "app/app_dialogs.h"
#include "app/form_about.h"
#include "app/form_main.h"
#include "app/form_options.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trevalux"));
    QApplication::setApplicationDisplayName(QStringLiteral("Trevalux"));
    QApplication::setDesktopFileName(trevalux::app::kDesktopEntryId);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/trevalux/icon.svg")));
    using namespace trevalux::app;

    // The windows in their order: the main window (it binds the libraries),
    // the about window, the options dialog (it restores the settings).
    TForm1 form1;
    if (!form1.Bound()) {
        TAppDialogs().Information(nullptr, trevalux::kMsgLibrariesMissing);
        return 1;
    }
    TFormAbout form_about(&form1);
    TForm4 form4(
        form1.Controller(), form1.Options(), [&form1] { form1.LoadSettings(); }, &form1);
    form1.SetForms(&form_about, &form4);
    form1.show();
    return QApplication::exec();
}
