// trevalux-screenshots: shows the desktop program's windows in typical
// states and writes a PNG of each, for a person to look at (`make
// screenshots` runs it under Xvfb). The windows are the program's own; the
// files come from the project's test-media generator, the dialogs answer
// from a script.
//
// Usage: trevalux-screenshots <output folder>
#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include "app/app_dialogs.h"
#include "app/program.h"
#include "testmedia.h"

using namespace trevalux;
using namespace trevalux::app;

namespace {

class TScriptedDialogs : public TAppDialogs {
public:
    void Information(QWidget*, const QString&) override { }
    bool Confirm(QWidget*, const QString&) override { return true; }
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return Folder; }
    QStringList ChooseFiles(QWidget*, const QStringList&) override { return Files; }

    QString Folder;
    QStringList Files;
};

void Wait(int AMilliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(AMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until ACondition holds or ATimeout ms have passed.
bool WaitFor(const std::function<bool()>& ACondition, int ATimeout)
{
    for (int waited = 0; waited < ATimeout; waited += 50) {
        if (ACondition())
            return true;
        Wait(50);
    }
    return ACondition();
}

bool Save(QWidget* AWindow, const QDir& AFolder, const QString& AName)
{
    Wait(200); // let the window paint once more
    const QString path = AFolder.filePath(AName);
    if (!AWindow->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool MakeClip(const QString& APath, double ASeconds, bool AVideo)
{
    testmedia::MediaSpec clip;
    clip.duration = ASeconds;
    clip.has_video = AVideo;
    clip.video.codec = "mpeg4";
    clip.audio.codec = "mp2";
    const testmedia::Result result = testmedia::Generate(clip, APath.toStdString());
    if (!result)
        std::fprintf(stderr, "cannot generate %s: %s\n", qPrintable(APath), result.error.c_str());
    return static_cast<bool>(result);
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); // leave the user's settings alone
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: trevalux-screenshots <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;

    QTemporaryDir media;
    const QString movie = media.filePath(QStringLiteral("Holiday at the lake.avi"));
    const QString song = media.filePath(QStringLiteral("Song.wav"));
    const QString talk = media.filePath(QStringLiteral("Long talk.avi"));
    const QString broken = media.filePath(QStringLiteral("notes.txt"));
    if (!MakeClip(movie, 3.0, true) || !MakeClip(song, 2.0, false) || !MakeClip(talk, 40.0, true))
        return 1;
    QFile(broken).open(QIODevice::WriteOnly);
    QDir(media.path()).mkdir(QStringLiteral("out"));

    TScriptedDialogs dialogs;
    dialogs.Folder = media.filePath(QStringLiteral("out"));
    TProgramWindows windows;
    if (!windows.Form1.Bound()) {
        std::fprintf(stderr, "%s\n", qPrintable(kMsgLibrariesMissing));
        return 1;
    }
    TForm1& form1 = windows.Form1;
    TFormAbout& about = *windows.About;
    TForm4& form4 = *windows.Form4;
    form1.SetDialogs(&dialogs);
    form1.show();
    Wait(300);

    bool ok = Save(&form1, out, QStringLiteral("main-empty.png"));

    // Files listed: a movie, a song, one that is no media file.
    dialogs.Files = {movie, song, broken, talk};
    form1.ButtonAddFileClick();
    WaitFor([&] { return form1.List().Count() == 4; }, 30000);
    form1.ButtonBrowseForFolderClick();
    ok = Save(&form1, out, QStringLiteral("main-files.png")) && ok;

    // A conversion running: the long clip alone.
    for (int row = 0; row < 3; ++row)
        form1.List().SetChecked(row, false);
    form1.ButtonConvertClick();
    WaitFor(
        [&] {
            return form1.List().Text(3, fcProgress).endsWith(QLatin1Char('%'))
                && form1.List().Text(3, fcProgress) != QStringLiteral("0%");
        },
        60000);
    ok = Save(&form1, out, QStringLiteral("main-converting.png")) && ok;
    form1.ButtonStopConvertClick();
    WaitFor([&] { return !form1.Driver().Converting(); }, 30000);

    // A finished run to MP3: the two readable files "Done", the other "Fail",
    // the video lists off for the audio format.
    for (int row = 0; row < 4; ++row)
        form1.List().SetChecked(row, row < 3);
    form1.Controller().SelectText(plOutputFormat, QStringLiteral("MP3 - Mpeg Layer3 Audio (*.mp3)"));
    form1.ButtonConvertClick();
    WaitFor([&] { return !form1.Driver().RunActive(); }, 60000);
    ok = Save(&form1, out, QStringLiteral("main-results.png")) && ok;

    // The preview playing the movie, held a second in.
    form1.findChild<QTreeView*>(QStringLiteral("ListView1"))->setCurrentIndex(form1.List().index(0, 0));
    form1.ButtonPlayClick();
    WaitFor([&] { return form1.Preview().Picture().Time >= 1000000; }, 30000);
    form1.Preview().ButtonPauseClick();
    ok = Save(&form1, out, QStringLiteral("main-preview.png")) && ok;
    form1.Preview().ButtonStopClick();

    // The options dialog and the about window.
    form1.SetOptions1Click();
    Wait(300);
    ok = Save(&form4, out, QStringLiteral("options.png")) && ok;
    form4.hide();
    about.show();
    Wait(300);
    ok = Save(&about, out, QStringLiteral("about.png")) && ok;
    about.hide();

    // The open format list with its row count.
    form1.findChild<QComboBox*>(QStringLiteral("ComboOutputFormat"))->showPopup();
    Wait(300);
    const QList<QWidget*> popups = QApplication::topLevelWidgets();
    for (QWidget* popup : popups) {
        if (popup->isVisible() && popup->inherits("QComboBoxPrivateContainer"))
            ok = Save(popup, out, QStringLiteral("format-list.png")) && ok;
    }
    form1.SetDialogs(nullptr);
    return ok ? 0 : 1;
}
