// The driver's small rules: volume steps, the aspect ratio of a row, the
// recording limit and the progress texts; and the Qt main-thread scheduler
// the engine uses for StartTasks(0).
#include <atomic>
#include <thread>

#include <QTest>
#include <QThread>

#include "shell/conversion_rules.h"
#include "shell/qt_scheduler.h"

using namespace trevalux;

// Each slot pins one rule by fixed inputs and the outputs expected of them, so any change to a
// rule in shell/conversion_rules.h or to the scheduler must be matched by a change to the rows
// here.
class TConversionRulesTest : public QObject {
    Q_OBJECT

private slots:
    void Volume()
    {
        // Step 5 is the middle of the scale: it is captioned "100%" and carries the value 255.
        QCOMPARE(QString(VolumeStep(5).Caption), QStringLiteral("100%"));
        QCOMPARE(VolumeStep(5).Value, 255);
        // Step 0 gives 1, not 0, so the lowest step still carries a positive value.
        QCOMPARE(VolumeStep(0).Value, 1);
        QCOMPARE(VolumeStep(10).Value, 600);
        QCOMPARE(QString(VolumeStep(10).Caption), QStringLiteral("200%"));
        // Steps outside 0 to 10 clamp to the nearest end: 42 gives step 10's 600, and -3 below
        // gives step 0's 1.
        QCOMPARE(VolumeStep(42).Value, 600);
        QCOMPARE(VolumeStep(-3).Value, 1);
    }

    void Aspect_data()
    {
        // The index is the selected aspect item: 1 and 2 pick fixed ratios, -1 means no selection,
        // and 0 derives the ratio from size and display.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("size");
        QTest::addColumn<double>("display");
        QTest::addColumn<QString>("aspect"); // "-" for none
        // A chosen item wins over the size and the display: index 1 gives "4:3" even with a 16:9
        // display value.
        QTest::newRow("4:3 item") << 1 << "720x576" << 1.7778 << "4:3";
        QTest::newRow("16:9 item") << 2 << "320x240" << 1.3333 << "16:9";
        // With no selection the result is empty, and value_or turns that into "-".
        QTest::newRow("no selection") << -1 << "640x480" << 1.3333 << "-";
        // Whole ratios keep no trailing zeros: 720/480 gives "1.5", while 640/480 gives "1.3333"
        // with four decimals.
        QTest::newRow("720x480 square") << 0 << "720x480" << 1.5 << "1.5";
        QTest::newRow("640x480") << 0 << "640x480" << double(640.0f / 480.0f) << "1.3333";
        QTest::newRow("640x360") << 0 << "640x360" << double(640.0f / 360.0f) << "1.7778";
        // A display of -1 falls back to the size, with the blanks around it trimmed: 720/480 gives
        // 1.5.
        QTest::newRow("not probed") << 0 << " 720x480 " << -1.0 << "1.5";
        // A display of 0 also falls back to the size: 352/288 gives "1.2222".
        QTest::newRow("no sample aspect") << 0 << "352x288" << 0.0 << "1.2222";
        // Any size that cannot be read (empty, blank, no "x", not numbers, zero height) gives the
        // default "1.3333".
        QTest::newRow("empty size") << 0 << "" << -1.0 << "1.3333";
        QTest::newRow("blank size") << 0 << " " << -1.0 << "1.3333";
        QTest::newRow("no x") << 0 << "Unknown" << -1.0 << "1.3333";
        QTest::newRow("not a number") << 0 << "axb" << -1.0 << "1.3333";
        QTest::newRow("zero height") << 0 << "640x0" << -1.0 << "1.3333";
        // Non-square pixels: the probed display aspect wins.
        QTest::newRow("PAL 16:9") << 0 << "720x576" << double(720.0f * (64.0f / 45.0f) / 576.0f) << "1.7778";
        // The display wins over the size: 720*(8/9)/480 is 640/480, so the result is "1.3333"
        // although the size alone would give 1.5.
        QTest::newRow("NTSC 4:3") << 0 << "720x480" << double(720.0f * (8.0f / 9.0f) / 480.0f) << "1.3333";
    }
    void Aspect()
    {
        QFETCH(int, index);
        QFETCH(QString, size);
        QFETCH(double, display);
        QFETCH(QString, aspect);
        const std::optional<QString> result = AspectRatioFor(index, size, display);
        QCOMPARE(result.value_or("-"), aspect);
    }

    void ShapeOfTurnedPictures_data()
    {
        // Quarter says the picture is turned a quarter; only then can the options change the
        // shape.
        QTest::addColumn<bool>("quarter");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("size");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QString>("shapeSize");
        QTest::addColumn<double>("shapeAspect");
        // Without autorotate=0 the size and the aspect pass through unchanged.
        QTest::newRow("turned by the engine") << true << ""
                                              << "360x640" << 0.5625 << "360x640" << 0.5625;
        QTest::newRow("autorotate=1") << true << "autorotate=1"
                                      << "360x640" << 0.5625 << "360x640" << 0.5625;
        // With autorotate=0 the sides swap and the aspect inverts: 360x640 becomes 640x360 and
        // 0.5625 becomes about 1.7778.
        QTest::newRow("autorotate=0") << true << "autorotate=0"
                                      << "360x640" << 0.5625 << "640x360" << 1.0 / 0.5625;
        // Options are read line by line; blanks around the name and the value are ignored, and
        // other names are skipped.
        QTest::newRow("blanks and other lines") << true << "ss=1\n autorotate = 0 \nvol=256"
                                                << "360x640" << 0.5625 << "640x360" << 1.0 / 0.5625;
        // When autorotate appears twice, the last line decides.
        QTest::newRow("the last line wins") << true << "autorotate=0\nautorotate=1"
                                            << "360x640" << 0.5625 << "360x640" << 0.5625;
        // An unknown aspect of 0 stays 0 instead of being inverted.
        QTest::newRow("unknown aspect stays") << true << "autorotate=0"
                                              << "360x640" << 0.0 << "640x360" << 0.0;
        QTest::newRow("not turned a quarter") << false << "autorotate=0"
                                              << "640x360" << 1.7778 << "640x360" << 1.7778;
        // The name must match whole, so noautorotate=0 turns nothing.
        QTest::newRow("a name that only ends alike") << true << "noautorotate=0"
                                                     << "360x640" << 0.5625 << "360x640" << 0.5625;
    }
    void ShapeOfTurnedPictures()
    {
        QFETCH(bool, quarter);
        QFETCH(QString, options);
        QFETCH(QString, size);
        QFETCH(double, aspect);
        // ShapeAsConverted changes size and aspect in place, and QTEST compares both against the
        // expected columns.
        ShapeAsConverted(quarter, options.toStdString(), size, aspect);
        QTEST(size, "shapeSize");
        QTEST(aspect, "shapeAspect");
    }

    void RecordingLimit()
    {
        // An unknown or zero duration gets the ten-hour limit, the same 36000000 that
        // ProgressTexts treats as 10 hours.
        QCOMPARE(RecordingTimeFor("Unknown"), 36000000);
        QCOMPARE(RecordingTimeFor("00:00:00"), 36000000);
        // Any known duration, and an empty text, gives -1.
        QCOMPARE(RecordingTimeFor("00:00:01"), -1);
        QCOMPARE(RecordingTimeFor(""), -1);
    }

    void ProgressTexts()
    {
        // The percent is truncated: 9999 of 10000 gives 99%, not 100%.
        QCOMPARE(ProgressText(2500, 10000).value_or("-"), QStringLiteral("25%"));
        QCOMPARE(ProgressText(9999, 10000).value_or("-"), QStringLiteral("99%"));
        // The text stops at 100% while ProgressPosition below reports 104.
        QCOMPARE(ProgressText(10400, 10000).value_or("-"), QStringLiteral("100%"));
        QCOMPARE(ProgressPosition(10400, 10000).value_or(-1), 104); // the bar is not capped
        QCOMPARE(ProgressText(100, 36000000).value_or("-"), QStringLiteral("0%"));
        // No overflow for long files: 7 hours of 10.
        QCOMPARE(ProgressText(25200000, 36000000).value_or("-"), QStringLiteral("70%"));
        // A zero total yields no text at all.
        QVERIFY(!ProgressText(5, 0));
        // The size is divided by 1000 and rounded half to even: 1500 gives 2, 2500 gives 2, and
        // 123456789 gives 123457.
        QCOMPARE(FileSizeText(1500), QStringLiteral("File Size : 2 KBytes")); // ties to even
        QCOMPARE(FileSizeText(2500), QStringLiteral("File Size : 2 KBytes"));
        QCOMPARE(FileSizeText(123456789), QStringLiteral("File Size : 123457 KBytes"));
        // A negative frame count shows a single space; zero and above show the number.
        QCOMPARE(FramesText(-1), QStringLiteral(" "));
        QCOMPARE(FramesText(0), QStringLiteral("0"));
        QCOMPARE(FramesText(1234), QStringLiteral("1234"));
    }

    // SingleShot from a worker runs the action later on the scheduler's
    // thread; one still waiting when the scheduler goes never runs.
    void SchedulerRunsOnTheMainThread()
    {
        // Built on the test's own thread, which becomes the thread its actions run on.
        TQtMainThreadScheduler scheduler;
        std::atomic<Qt::HANDLE> ran_on {nullptr};
        std::thread worker([&] { scheduler.SingleShot(20, [&] { ran_on = QThread::currentThreadId(); }); });
        worker.join();
        // Right after the join the action has not run yet: it waits for the main thread's event
        // loop.
        QCOMPARE(ran_on.load(), nullptr);
        // QTRY_COMPARE spins the event loop until the action records the main thread's id.
        QTRY_COMPARE(ran_on.load(), QThread::currentThreadId());

        bool late = false;
        {
            // Destroyed before its 10 delay elapses; the 50 wait below gives the loop time to run
            // the action, and late stays false.
            TQtMainThreadScheduler gone;
            gone.SingleShot(10, [&] { late = true; });
        }
        QTest::qWait(50);
        QVERIFY(!late);
    }
};

QTEST_GUILESS_MAIN(TConversionRulesTest)
#include "conversion_rules.moc"
