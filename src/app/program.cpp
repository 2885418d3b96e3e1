#include "app/program.h"

#include <QApplication>

#include "app/app_dialogs.h"
#include "app/form_about.h"
#include "app/form_main.h"
#include "app/form_options.h"

namespace trevalux::app {

int RunProgram(TAppDialogs& ADialogs, const QString& ACommonFolder)
{
    TForm1 form1(ACommonFolder);
    if (!form1.Bound()) {
        ADialogs.Information(nullptr, kMsgLibrariesMissing);
        return 1;
    }
    form1.SetDialogs(&ADialogs);
    TFormAbout form_about(&form1);
    TForm4 form4(
        form1.Controller(), form1.Options(), [&form1] { form1.LoadSettings(); }, &form1);
    form1.SetForms(&form_about, &form4);
    form1.show();
    const int result = QApplication::exec();
    form1.SetDialogs(nullptr);
    return result;
}

} // namespace trevalux::app
