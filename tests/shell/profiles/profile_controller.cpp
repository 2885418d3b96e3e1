// The profile controller as the window binds it: the format selection with
// its separator guard, the quality presets and hints, the drop-down row
// count, the audio-only switch, and the list models a drop-down shows.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "shell/profile_controller.h"

using namespace trevalux;

namespace {

// Looks up the row of an output-format entry by its text, so the tests follow the list rather than
// fixed numbers; the row goes straight to SelectEntry or SetSelection.
int Position(const TProfileController& AController, const char* AText)
{
    return AController.List(plOutputFormat).IndexOf(AText);
}

// Reads the selection through the list model, the way a bound drop-down sees it, rather than
// through the list itself.
QString Text(const TProfileController& AController, TProfileList AList)
{
    return AController.Model(AList)->CurrentText();
}

// The WMV entry serves several tests as a format other than the starting one.
constexpr const char* kWmv = "WMV - Windows Media Video (*.wmv)";

} // namespace

// Each test builds its own options and controller, so no selection or stored count carries over
// from one test to the next.
class TProfileControllerTest : public QObject {
    Q_OBJECT

private slots:
    void ModelsShowTheListsAsTheyChange()
    {
        TAppOptions options;
        TProfileController controller(options);
        // Every model stays consistent through resets and selections.
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        // One tester per list, counted up to plListCount; with the QtTest reporting mode, a model
        // that breaks its contract during a reset or a selection fails the running test.
        for (int list = 0; list < plListCount; ++list)
            testers.push_back(
                std::make_unique<QAbstractItemModelTester>(controller.Model(static_cast<TProfileList>(list)),
                    QAbstractItemModelTester::FailureReportingMode::QtTest));

        TChoiceListModel* formats = controller.Model(plOutputFormat);
        // The 23 rows include separator rows, such as rows 3 and 7 used further down.
        QCOMPARE(formats->rowCount(), 23);
        QCOMPARE(formats->data(formats->index(0)).toString(), QStringLiteral("iPhone (*.mp4)"));
        QCOMPARE(formats->CurrentIndex(), 0);
        // Lists that a profile fills, such as the bitrates, stay empty until FormShow runs the
        // selected format's profile.
        QCOMPARE(controller.Model(plVideoBitrate)->rowCount(), 0); // no profile run yet
        QCOMPARE(controller.Model(plLetterBox)->CurrentText(), QStringLiteral("None"));
        // Before the window shows, the row count is 25; FormShow then reads the stored count of
        // 26.
        QCOMPARE(controller.DropDownCount(), 25);
        QCOMPARE(controller.CurrentFormatCode(), QString());

        // A refilled list resets its model and then tells its selection, so
        // a drop-down that lost its row on the reset gets it back.
        TChoiceListModel* sizes = controller.Model(plVideoSize);
        QStringList order;
        // Records the order of reset and selection, so the check below can see that the selection
        // arrives after the reset and not before it.
        connect(sizes, &QAbstractItemModel::modelReset, this, [&] { order << "reset"; });
        connect(sizes, &TChoiceListModel::currentIndexChanged, this,
            [&](int AIndex) { order << QString::number(AIndex); });
        // Spied before FormShow so that the first code, for row 0, is caught.
        QSignalSpy codes(&controller, &TProfileController::formatCodeChanged);
        controller.FormShow();
        QCOMPARE(order, (QStringList {"reset", "0"}));
        QCOMPARE(sizes->rowCount(), 1);
        QCOMPARE(Text(controller, plVideoSize), QStringLiteral("480 x 320"));
        // FormShow tells the format code exactly once, for the row 0 entry: MP4.
        QCOMPARE(codes.count(), 1);
        QCOMPARE(codes.at(0).at(0).toString(), QStringLiteral("MP4"));
    }

    void StartUpAppliesRestoredQualitiesOnlyOnce()
    {
        TAppOptions options;
        TProfileController controller(options);
        // FormShow applies the stored qualities, Normal for both, which gives 1200 Kbps video and
        // 128 Kbps audio.
        controller.FormShow();
        QCOMPARE(Text(controller, plVideoBitrate), QStringLiteral("1200 Kbps"));
        QCOMPARE(Text(controller, plAudioBitrate), QStringLiteral("128 Kbps"));
        // Picking the format again later shows the profile's own defaults.
        controller.SelectEntry(plOutputFormat, Position(controller, kWmv));
        // Leaving for WMV and coming back runs the profile without the restored qualities: video
        // stays at 1200 Kbps, but audio drops to the profile's own 80 Kbps.
        controller.SelectEntry(plOutputFormat, Position(controller, "iPhone (*.mp4)"));
        QCOMPARE(Text(controller, plVideoBitrate), QStringLiteral("1200 Kbps"));
        QCOMPARE(Text(controller, plAudioBitrate), QStringLiteral("80 Kbps"));

        // Stored positions restored before the window shows.
        TAppOptions restored_options;
        TProfileController restored(restored_options);
        // SetSelection only stores positions and runs no profile, so the bitrate list is still
        // empty at the next check.
        restored.SetSelection(plOutputFormat, Position(restored, "MPEG-1 Movie (*.mpg)"));
        restored.SetSelection(plVideoQuality, 0);
        QCOMPARE(restored.Model(plVideoBitrate)->rowCount(), 0);
        restored.FormShow();
        // Video quality row 0, restored before the show, gives the MPEG-1 profile's 2000 Kbps.
        QCOMPARE(Text(restored, plVideoBitrate), QStringLiteral("2000 Kbps"));
        QCOMPARE(restored.CurrentFormatCode(), QStringLiteral("MPG"));
    }

    // A stored position on a separator or past the list must not leave the
    // window without a profile (every conversion would fail).
    void StartUpOnAPositionWithoutAFormat_data()
    {
        // Row 3 is a separator, and 99 lies past the 23 rows.
        QTest::addColumn<int>("position");
        QTest::newRow("separator") << 3;
        QTest::newRow("past the list") << 99;
    }
    void StartUpOnAPositionWithoutAFormat()
    {
        QFETCH(int, position);
        TAppOptions options;
        TProfileController controller(options);
        controller.SetSelection(plOutputFormat, position);
        // Either way FormShow falls back to row 0, the MP4 entry, runs its profile and applies the
        // stored row count of 26.
        controller.FormShow();
        QCOMPARE(Text(controller, plOutputFormat), QStringLiteral("iPhone (*.mp4)"));
        QCOMPARE(controller.CurrentFormatCode(), QStringLiteral("MP4"));
        QCOMPARE(Text(controller, plVideoBitrate), QStringLiteral("1200 Kbps"));
        QCOMPARE(controller.DropDownCount(), 26);
    }

    void PickingASeparatorPutsThePreviousFormatBack()
    {
        TAppOptions options;
        TProfileController controller(options);
        controller.FormShow();
        const int wmv = Position(controller, kWmv);
        controller.SelectEntry(plOutputFormat, wmv);
        // A non-default video size, so the check below can show that the separator pick left the
        // other lists untouched.
        controller.SelectEntry(plVideoSize, 3);
        // A copy taken before the separator pick, for the comparisons at the end.
        const TProfileLists before = controller.Lists();

        QSignalSpy changes(&controller, &TProfileController::listChanged);
        QSignalSpy codes(&controller, &TProfileController::formatCodeChanged);
        QSignalSpy shown(controller.Model(plOutputFormat), &TChoiceListModel::currentIndexChanged);
        controller.SelectEntry(plOutputFormat, 7); // the separator below "Apple TV (*.mp4)"
        // The list keeps the WMV row, no list change and no format code are reported, and the
        // model's currentIndexChanged with the WMV row is the only signal.
        QCOMPARE(controller.List(plOutputFormat).ItemIndex(), wmv);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(codes.count(), 0);
        // The drop-down that shows the separator is told to go back.
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toInt(), wmv);
        QCOMPARE(controller.Lists().ComboVideoSize.ItemIndex(), before.ComboVideoSize.ItemIndex());
        QCOMPARE(controller.Lists().ComboVideoBitrate.Text(), before.ComboVideoBitrate.Text());
    }

    void AudioFormatsSwitchTheVideoListsOff()
    {
        TAppOptions options;
        TProfileController controller(options);
        controller.FormShow();
        // Spied after FormShow, so only the switch made by the audio format counts.
        QSignalSpy switched(controller.Model(plVideoQuality), &TChoiceListModel::enabledChanged);
        controller.SelectEntry(plOutputFormat, Position(controller, "WMA - Windows Media Audio (*.wma)"));
        QVERIFY(controller.IsAudioFormat());
        for (TProfileList list : {plVideoQuality, plVideoSize, plVideoFramerate})
            QVERIFY(!controller.Model(list)->Enabled());
        QVERIFY(controller.Model(plAudioQuality)->Enabled());
        // All three video lists go off together, yet the quality model reports a single
        // enabledChanged.
        QCOMPARE(switched.count(), 1);
        // The size list is emptied as well as switched off, so its current text is empty too.
        QCOMPARE(controller.Model(plVideoSize)->rowCount(), 0);
        QCOMPARE(Text(controller, plVideoSize), QString());

        controller.SelectEntry(plOutputFormat, Position(controller, "3GP - Mobile Video Format (*.3gp)"));
        QVERIFY(!controller.IsAudioFormat());
        for (TProfileList list : {plVideoQuality, plVideoSize, plVideoFramerate})
            QVERIFY(controller.Model(list)->Enabled());
        // Going back to a video format turns the lists on again and runs the 3GP profile: mono at
        // 7400 bps.
        QCOMPARE(Text(controller, plAudioChannels), QStringLiteral("Mono"));
        QCOMPARE(Text(controller, plAudioBitrate), QStringLiteral("7400 bps"));
    }

    void QualityPicksAndTheirHints_data()
    {
        // "list" holds the TProfileList as an int for the data table, "step" is the row picked in
        // that list, and the two hints are the values expected after the pick.
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("videoHint");
        QTest::addColumn<QString>("audioHint");
        QTest::newRow("wmv higher") << kWmv << int(plVideoQuality) << 1 << "2000 Kbps"
                                    << "128 Kbps";
        // A quality pick applies both steps: audio goes to "Normal"'s rate.
        QTest::newRow("mpeg-1 lowest") << "MPEG-1 Movie (*.mpg)" << int(plVideoQuality) << 4 << "768 Kbps"
                                       << "128 Kbps";
        // A pick of row 0 in the audio-quality list sets audio to 12200 bps, while the video hint
        // reads 128 Kbps.
        QTest::newRow("3gp audio highest")
            << "3GP - Mobile Video Format (*.3gp)" << int(plAudioQuality) << 0 << "128 Kbps"
            << "12200 bps";
        // Row 3 in the video-quality list leaves this format's video rate at 512 Kbps.
        QTest::newRow("ipod lower keeps its rate") << "iPod (*.mp4)" << int(plVideoQuality) << 3 << "512 Kbps"
                                                   << "128 Kbps";
        // With an audio-only format, the video hint is empty.
        QTest::newRow("mp3 higher") << "MP3 - Mpeg Layer3 Audio (*.mp3)" << int(plAudioQuality) << 1 << ""
                                    << "192 Kbps";
    }

    void QualityPicksAndTheirHints()
    {
        QFETCH(QString, format);
        QFETCH(int, list);
        QFETCH(int, step);
        TAppOptions options;
        TProfileController controller(options);
        controller.FormShow();
        // The std::string temporary lives until the end of the full expression, so the c_str
        // pointer stays valid for the whole Position call.
        controller.SelectEntry(plOutputFormat, Position(controller, format.toStdString().c_str()));
        // Spied after the format pick, so only the quality pick's changes count; that pick may
        // touch more than one list, hence the at-least check below.
        QSignalSpy changes(&controller, &TProfileController::listChanged);
        controller.SelectEntry(static_cast<TProfileList>(list), step);
        QTEST(controller.VideoQualityHint(), "videoHint");
        QTEST(controller.AudioQualityHint(), "audioHint");
        QVERIFY(changes.count() >= 1);
    }

    void DropDownRowCount()
    {
        TAppOptions options;
        TProfileController controller(options);
        QSignalSpy rows(&controller, &TProfileController::dropDownCountChanged);
        // 25 before the show; FormShow raises it to the stored 26.
        QCOMPARE(controller.DropDownCount(), 25);
        controller.FormShow(); // a format selection reads "Drop Down Items"
        QCOMPARE(controller.DropDownCount(), 26);
        // A count set here is written through to the options as well.
        controller.SetDropDownItems(40);
        QCOMPARE(controller.DropDownCount(), 40);
        QCOMPARE(options.DropDownItems(), 40);
        // 100 is cut to the limit of 47, and 3 comes back as 26.
        controller.SetDropDownItems(100);
        QCOMPARE(controller.DropDownCount(), 47);
        controller.SetDropDownItems(3);
        QCOMPARE(controller.DropDownCount(), 26);
        // Four emissions: 25 to 26 at the show, then 40, then 47, then 26.
        QCOMPARE(rows.count(), 4);

        // A value restored from the settings counts from the next opening.
        options.SetDropDownItems(30);
        QCOMPARE(controller.DropDownCount(), 26);
        controller.ComboOutputFormatDropDown();
        QCOMPARE(controller.DropDownCount(), 30);
    }

    void OtherListsAndTypedTexts()
    {
        TAppOptions options;
        TProfileController controller(options);
        controller.FormShow();
        QSignalSpy changes(&controller, &TProfileController::listChanged);
        // The letterbox selection lives in the options, not in the profile lists, and the single
        // listChanged carries plLetterBox.
        controller.SelectEntry(plLetterBox, 1);
        QCOMPARE(options.ComboLetterBox.Text(), std::string("LetterBox"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<TProfileList>(), plLetterBox);

        // Typed text that matches an entry selects it, here row 2.
        controller.SelectText(plAspectRatio, QStringLiteral("16:9 (Wide Screen)"));
        QCOMPARE(controller.Lists().ComboAspectRatio.ItemIndex(), 2);
        // Typed text that names no entry leaves the list with no selection.
        controller.SelectText(plAspectRatio, QStringLiteral("2.35:1"));
        // The list and its model must both show -1, so a bound drop-down also clears its row.
        QCOMPARE(controller.Lists().ComboAspectRatio.ItemIndex(), -1);
        QCOMPARE(controller.Model(plAspectRatio)->CurrentIndex(), -1);
    }
};

// Runs under a QCoreApplication only, since the controller and its models need no widgets.
QTEST_GUILESS_MAIN(TProfileControllerTest)
#include "profile_controller.moc"
