// The session: binding from a folder and its failure text, the driver made
// with the caller's front end, the file list following the format, and the
// settings restored into a new session.
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "../shell_test_support.h"
#include "shell/session.h"

using namespace trevalux;
using namespace trevalux::shelltest;

class TSessionTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir Home;

private slots:
    void initTestCase()
    {
        QVERIFY(Home.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home.path());
    }

    // Runs first: the libraries are bound once per process.
    void BindingFailsWithItsReasonKept()
    {
        QTemporaryDir empty;
        TSession session;
        QVERIFY(!session.BindLibraries(empty.path()));
        QVERIFY(!session.Bound());
        QVERIFY2(session.BindError().startsWith(QStringLiteral("Load libraray ")),
            qPrintable(session.BindError()));
        QCOMPARE(
            kMsgLibrariesMissing, QStringLiteral("Some files are missing. Please re-install this software"));

        QVERIFY(session.BindLibraries(CommonFolder()));
        QVERIFY(session.Bound());
        QVERIFY(&session.Probe() == &session.Engine().Probe());
    }

    void TheListFollowsTheFormatAndTheDriverTheFrontEnd()
    {
        TSession session;
        QCOMPARE(session.Driver(), nullptr);
        TRecordingFrontEnd front_end;
        QSignalSpy drivers(&session, &TSession::driverChanged);
        TConversionDriver& driver = session.AttachFrontEnd(front_end);
        QCOMPARE(session.Driver(), &driver);
        QCOMPARE(drivers.count(), 1);

        TFileRow row;
        row.Texts[fcVideoFileName] = QStringLiteral("/srv/in/clip.avi");
        session.FileList().AddRow(row);
        TProfileController& profiles = session.Profiles();
        profiles.FormShow();
        QCOMPARE(session.FileList().Text(0, fcOutput), QStringLiteral("MP4"));
        profiles.SelectEntry(plOutputFormat, profiles.List(plOutputFormat).IndexOf("MPEG-2 Movie (*.mpg)"));
        QCOMPARE(session.FileList().Text(0, fcOutput), QStringLiteral("MPG"));

        // The end of a run switches the video lists through the controller,
        // so a window bound to the models sees them off again.
        profiles.SelectEntry(
            plOutputFormat, profiles.List(plOutputFormat).IndexOf("MP3 - Mpeg Layer3 Audio (*.mp3)"));
        profiles.MutableLists().ComboVideoSize.Enabled = true;
        profiles.Refresh();
        QVERIFY(profiles.Model(plVideoSize)->Enabled());
        driver.ButtonStopConvertClick(); // no run: the controls are enabled again
        QCOMPARE(front_end.ControlStates, QList<bool> {true});
        QVERIFY(!profiles.Model(plVideoSize)->Enabled());

        session.DetachFrontEnd();
        QCOMPARE(session.Driver(), nullptr);
        QCOMPARE(drivers.count(), 2);
    }

    // Closing is refused while a task runs; otherwise it ends the adding and
    // the driver, so nothing reports into the list any more.
    void CloseQuery()
    {
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.avi");
        QVERIFY(Generate(SmallClip(1.0), clip));
        TSession session;
        QVERIFY(session.BindLibraries(CommonFolder()));
        TRecordingFrontEnd front_end;
        TConversionDriver& driver = session.AttachFrontEnd(front_end);
        session.Profiles().FormShow();
        session.Options().OutputFolder = dir.path();
        QCOMPARE(driver.AddFiles({clip}), 1);
        QCOMPARE(driver.ButtonConvertClick(), TConversionDriver::TStartResult::srStarted);
        QVERIFY(!driver.CanChooseFolder());
        QVERIFY(!session.CloseQuery());
        QVERIFY(session.Driver() != nullptr);
        driver.ButtonStopConvertClick(); // answered Yes
        driver.FinishPendingEvents();
        QCOMPARE(session.FileList().Text(0, fcProgress), QStringLiteral("Abort"));

        QStringList files;
        for (int i = 0; i < 20; ++i)
            files.append(clip);
        QVERIFY(session.Adder()->Start(files));
        QVERIFY(session.CloseQuery());
        QCOMPARE(session.Driver(), nullptr);
        QCOMPARE(session.Adder(), nullptr);
        QVERIFY(!session.FileList().AddingFiles);
        QCOMPARE(session.HelpFile(), QCoreApplication::applicationDirPath() + "/help/index.html");
    }

    void SettingsComeBackInTheNextSession()
    {
        {
            TSettings settings;
            TSession first;
            // First run: nothing stored, the defaults are written.
            QVERIFY(!first.LoadSettings(settings));
            TProfileController& profiles = first.Profiles();
            profiles.FormShow();
            profiles.SelectEntry(
                plOutputFormat, profiles.List(plOutputFormat).IndexOf("WMV - Windows Media Video (*.wmv)"));
            profiles.SelectEntry(plVideoQuality, 1);
            profiles.SelectEntry(plLetterBox, 1);
            profiles.SetDropDownItems(40);
            first.Options().OutputFolder = QStringLiteral("/srv/out");
            first.Options().Overwrite = true;
            first.SaveSettings(settings);
        }
        TSettings settings;
        TStoredSettings stored;
        QVERIFY(settings.Read(stored));
        QCOMPARE(stored.ComboOutputFormat, 22);
        QCOMPARE(stored.VideoQuality, 1);

        TSession next;
        QSignalSpy changes(&next.Profiles(), &TProfileController::listChanged);
        QVERIFY(next.LoadSettings(settings));
        QVERIFY(changes.count() >= 3); // the models learnt of the restored positions
        QCOMPARE(next.Options().OutputFolder, QStringLiteral("/srv/out"));
        QVERIFY(next.Options().Overwrite);
        QCOMPARE(next.Profiles().Model(plLetterBox)->CurrentText(), QStringLiteral("LetterBox"));
        QCOMPARE(next.Profiles().DropDownCount(), 25); // until the window shows
        next.Profiles().FormShow();
        QCOMPARE(next.Profiles().DropDownCount(), 40);
        QCOMPARE(next.Profiles().Model(plOutputFormat)->CurrentText(),
            QStringLiteral("WMV - Windows Media Video (*.wmv)"));
        QCOMPARE(next.Profiles().VideoQualityHint(), QStringLiteral("2000 Kbps"));
    }
};

QTEST_GUILESS_MAIN(TSessionTest)
#include "session.moc"
