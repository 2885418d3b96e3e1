// The rules of conversions on several cores: the threads the "Use all
// processor cores" choice and --threads stand for, the walk to the next
// checked row, the progress bar over running rows and the run's total size.
#include <QTest>

#include <vector>

#include "shell/parallel_rules.h"

using namespace trevalux;

// Registers std::vector<int> as a Qt meta-type so that QTest::addColumn and QFETCH can carry it as
// a data column in MeanProgress_data.
Q_DECLARE_METATYPE(std::vector<int>)

class TParallelRulesTest : public QObject {
    Q_OBJECT

private slots:
    void ThreadSettings_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("codec_threads");
        QTest::addColumn<bool>("pipelined");
        QTest::newRow("all cores") << 0 << 0 << true;
        QTest::newRow("one thread: the single-threaded outputs") << 1 << 1 << false;
        QTest::newRow("two") << 2 << 2 << true;
        QTest::newRow("eight") << 8 << 8 << true;
        // A negative thread count counts as 0, the all-cores setting, so -3 expects codec_threads
        // 0 with pipelining on.
        QTest::newRow("below 0 is all cores") << -3 << 0 << true;
    }
    void ThreadSettings()
    {
        QFETCH(int, threads);
        QFETCH(int, codec_threads);
        QFETCH(bool, pipelined);
        // The extra parentheses keep the brace initialiser's comma from splitting the QCOMPARE
        // macro arguments.
        QCOMPARE(ThreadSettingsFor(threads), (TThreadSettings {codec_threads, pipelined}));
    }

    // The check box and the threads choice map onto each other; only one
    // thread shows it off.
    void UseAllCoresCheckBox()
    {
        QCOMPARE(ThreadsForUseAllCores(true), 0);
        QCOMPARE(ThreadsForUseAllCores(false), 1);
        QVERIFY(UseAllCoresFor(0));
        QVERIFY(!UseAllCoresFor(1));
        QVERIFY(UseAllCoresFor(4));
        // Unticking the box must give the same single-threaded, unpipelined settings as the "one
        // thread" row of ThreadSettings.
        QCOMPARE(ThreadSettingsFor(ThreadsForUseAllCores(false)), (TThreadSettings {1, false}));
    }

    void SimultaneousLimits_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("kept");
        QTest::newRow("default") << 1 << 2 << 1;
        QTest::newRow("twice the cores") << 4 << 2 << 4;
        // With 2 cores the limit is twice the cores, so 9 is cut to 4; "zero" shows the floor of
        // 1.
        QTest::newRow("above") << 9 << 2 << 4;
        QTest::newRow("zero") << 0 << 2 << 1;
        // With a core count of -1 the limit in this row is 2, so 3 is cut to 2.
        QTest::newRow("unknown core count") << 3 << -1 << 2;
    }
    void SimultaneousLimits()
    {
        QFETCH(int, value);
        QFETCH(int, cores);
        QFETCH(int, kept);
        QCOMPARE(ClampSimultaneousConversions(value, cores), kept);
    }

    void NextChecked_data()
    {
        QTest::addColumn<QList<bool>>("checked");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("next");
        // The search starts just after "after", so -1 begins at row 0, and a result of -1 means no
        // checked row follows.
        QTest::newRow("from the start") << QList<bool> {true, true} << -1 << 0;
        QTest::newRow("skips unchecked") << QList<bool> {true, false, false, true} << 0 << 3;
        QTest::newRow("none left") << QList<bool> {true, false, false} << 0 << -1;
        // After row 0 of a one-row list nothing is left to search, giving -1 rather than an
        // out-of-range index.
        QTest::newRow("past the end") << QList<bool> {true} << 0 << -1;
        QTest::newRow("empty list") << QList<bool> {} << -1 << -1;
        QTest::newRow("nothing checked") << QList<bool> {false, false} << -1 << -1;
    }
    void NextChecked()
    {
        QFETCH(QList<bool>, checked);
        QFETCH(int, after);
        QFETCH(int, next);
        QCOMPARE(NextCheckedRow(checked, after), next);
    }

    void MeanProgress_data()
    {
        QTest::addColumn<std::vector<int>>("positions");
        QTest::addColumn<int>("mean");
        QTest::newRow("none running") << std::vector<int> {} << 0;
        QTest::newRow("one") << std::vector<int> {42} << 42;
        // The mean is truncated integer division: (10 + 15) / 2 = 12.
        QTest::newRow("rounded down") << std::vector<int> {10, 15} << 12;
        QTest::newRow("a new row counts 0") << std::vector<int> {80, 0} << 40;
        // Each position is clamped to 0..100 before averaging: 250 counts as 100, and (100 + 50) /
        // 2 = 75.
        QTest::newRow("past 100 counts 100") << std::vector<int> {250, 50} << 75;
        QTest::newRow("below 0 counts 0") << std::vector<int> {-20, 40} << 20;
    }
    void MeanProgress()
    {
        QFETCH(std::vector<int>, positions);
        QFETCH(int, mean);
        QCOMPARE(MeanProgressPosition(positions), mean);
    }

    // Added up, in the status bar's words; sizes beyond 32 bits stay whole.
    void TotalSize()
    {
        const std::vector<int64_t> none;
        QCOMPARE(TotalSizeText(none), QStringLiteral("File Size : 0 KBytes"));
        const std::vector<int64_t> two {1500, 2600};
        // 1500 + 2600 = 4100 bytes, and dividing by 1000 and truncating gives 4 KBytes.
        QCOMPARE(TotalSizeText(two), QStringLiteral("File Size : 4 KBytes"));
        const std::vector<int64_t> large {3'000'000'000, 3'000'000'000};
        // Each size exceeds 32 bits; the int64 total of 6000000000 divided by 1000 gives 6000000.
        QCOMPARE(TotalSizeText(large), QStringLiteral("File Size : 6000000 KBytes"));
    }
};

// Runs the test class under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TParallelRulesTest)
#include "parallel_rules.moc"
