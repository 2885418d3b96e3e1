// Several rows converting at once, through the real driver and engine on
// generated files: rows that fail to open next to running ones, two inputs of
// one name converting at the same time, each row's own progress, the bar as
// the mean of the running rows, the run's total size, one final message,
// Stop answered No and Yes with two rows running, and the threads a run asks
// the engine for.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "shell/conversion_driver.h"
#include "shell/parallel_rules.h"

#include "../shell_test_support.h"
#include "driver_run.h"

using namespace trevalux;
using namespace trevalux::shelltest;

namespace {

// The number in "File Size : N KBytes".
qint64 Kilobytes(const QString& AStatus)
{
    static const QRegularExpression number(QStringLiteral("^File Size : (\\d+) KBytes$"));
    const QRegularExpressionMatch match = number.match(AStatus);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

class TParallelRowsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir Media;
    QString First; // a/clip.avi
    QString Second; // b/clip.avi: the same name
    QString Other;
    QString Long; // long enough to be stopped while it runs
    QString NotMedia;

private slots:
    void initTestCase()
    {
        TFFmpegEngine engine;
        QVERIFY(BindLibraries(engine));
        QVERIFY(QDir(Media.path()).mkdir("a"));
        QVERIFY(QDir(Media.path()).mkdir("b"));
        First = Media.filePath("a/clip.avi");
        Second = Media.filePath("b/clip.avi");
        Other = Media.filePath("other.avi");
        Long = Media.filePath("long.avi");
        NotMedia = Media.filePath("notes.avi");
        // Long enough that both report progress while the other runs.
        QVERIFY(Generate(SmallClip(8.0), First));
        QVERIFY(Generate(SmallClip(8.0), Second));
        QVERIFY(Generate(SmallClip(1.0), Other));
        QVERIFY(Generate(SmallClip(30.0), Long));
        QVERIFY(WriteText(NotMedia, "these are notes, not a movie\n"));
    }

    // Four rows, two at once: the row that cannot be opened fails at once
    // and the next row takes its slot; the two inputs named clip.avi convert
    // side by side into two names; each row shows its own progress; the bar
    // is always the mean of the running rows; the final message comes once.
    void FourRowsTwoAtOnce()
    {
        TRun run;
        run.Engine.SetProgressInterval(100);
        run.Options.SetSimultaneousConversions(2);
        QCOMPARE(run.Driver->AddFiles({First, NotMedia, Second, Other}), 4);

        QMap<int, QStringList> percents; // per row, the texts it showed
        int both_running = 0;
        int bar_checks = 0;
        QList<qint64> totals;
        connect(&run.List, &QAbstractItemModel::dataChanged, [&](const QModelIndex& ATopLeft) {
            const QString text = run.List.Text(ATopLeft.row(), fcProgress);
            if (text.endsWith('%'))
                percents[ATopLeft.row()].append(text);
            if (run.List.Text(0, fcProgress).endsWith('%') && run.List.Text(2, fcProgress).endsWith('%'))
                ++both_running;
        });
        // Each progress event ends with the bar: it must be the mean of the
        // rows running then, as their texts show them.
        const auto check_bar = [&] {
            const QList<int> rows = run.Driver->RunningRows();
            if (rows.isEmpty())
                return;
            int sum = 0;
            for (const int row : rows) {
                QString percent = run.List.Text(row, fcProgress);
                percent.chop(1); // "n%" gives n; a row with no text yet counts 0
                sum += percent.toInt();
            }
            QCOMPARE(run.FrontEnd.ProgressBar, sum / int(rows.size()));
            ++bar_checks;
            totals.append(Kilobytes(run.FrontEnd.StatusText));
        };

        QSignalSpy finished(run.Driver.get(), &TConversionDriver::RunFinished);
        QCOMPARE(run.Driver->ButtonConvertClick(), TConversionDriver::TStartResult::srStarted);
        // Row 1 failed while being set up, and row 2 took its place.
        QCOMPARE(run.Driver->RunningRows(), (QList<int> {0, 2}));
        QCOMPARE(run.List.Text(1, fcProgress), QStringLiteral("Fail"));
        QVERIFY(run.List.Row(1).FailReason.contains("notes.avi"));
        QCOMPARE(run.List.Row(0).OutputFile, run.Out.filePath("clip.mp4"));
        QCOMPARE(run.List.Row(2).OutputFile, run.Out.filePath("clip-1.mp4"));

        QTimer sampler;
        connect(&sampler, &QTimer::timeout, check_bar);
        sampler.start(10);
        QVERIFY(finished.wait(kRunTimeout));
        sampler.stop();
        run.Driver->FinishPendingEvents();

        QCOMPARE(run.Progress(), (QStringList {"Done", "Fail", "Done", "Done"}));
        QCOMPARE(run.FrontEnd.Messages, QStringList {"All Conversions Completed"});
        QCOMPARE(run.FrontEnd.ControlStates, (QList<bool> {false, true}));
        QVERIFY(both_running > 0);
        QVERIFY(bar_checks > 0);
        for (const int row : {0, 2, 3}) {
            QVERIFY2(!percents[row].isEmpty(), qPrintable(QString::number(row)));
            QVERIFY(run.List.Text(row, fcFrames).toInt() > 0);
        }
        // The status bar adds the rows' sizes up: it never shrinks when a
        // row ends, and ends above what one of the two clips wrote.
        for (int i = 1; i < totals.size(); ++i)
            QVERIFY2(totals[i] >= totals[i - 1], qPrintable(QString::number(i)));
        const qint64 one_clip = QFileInfo(run.Out.filePath("clip.mp4")).size() / 1000;
        QVERIFY2(totals.last() > one_clip, qPrintable(QString::number(totals.last())));

        QCOMPARE(FilesIn(run.Out.path()), (QStringList {"clip-1.mp4", "clip.mp4", "other.mp4"}));
        for (const QString& name : FilesIn(run.Out.path())) {
            const testmedia::MediaInfo info = testmedia::Probe(run.Out.filePath(name).toStdString());
            QVERIFY2(info.ok, info.error.c_str());
            QVERIFY(info.Video() && info.Audio());
        }
        QVERIFY(run.Engine.Tasks().Count() == 0);
    }

    // Overwriting on: two rows of one name at once must not both take the
    // plain name, or the second would replace the first; whether a file of
    // an earlier run is there or not.
    void SameNameWithOverwriting()
    {
        for (const bool earlier_file : {false, true}) {
            TRun run;
            run.Options.Overwrite = true;
            run.Options.SetSimultaneousConversions(2);
            if (earlier_file)
                QVERIFY(WriteText(run.Out.filePath("clip.mp4"), "an earlier run's"));
            run.Driver->AddFiles({First, Second});
            QVERIFY(run.RunToEnd());
            QCOMPARE(run.Progress(), (QStringList {"Done", "Done"}));
            QCOMPARE(run.List.Row(0).OutputFile, run.Out.filePath("clip.mp4"));
            QCOMPARE(run.List.Row(1).OutputFile, run.Out.filePath("clip-1.mp4"));
            QVERIFY2(run.List.Row(1).ResultNote.startsWith("not overwritten: clip.mp4"),
                qPrintable(run.List.Row(1).ResultNote));
            for (const char* name : {"clip.mp4", "clip-1.mp4"})
                QVERIFY(testmedia::Probe(run.Out.filePath(name).toStdString()).ok);
        }
    }

    // Stop while two rows run: one question; No lets both go on, Yes stops
    // both ("Abort", outputs kept) and the row never reached stays empty.
    void StopWithTwoRunning()
    {
        TRun run;
        run.Engine.SetProgressInterval(100);
        run.Options.SetSimultaneousConversions(2);
        const QString longer = Media.filePath("b/longer.avi");
        QVERIFY(Generate(SmallClip(30.0), longer));
        run.Driver->AddFiles({Long, longer, Other});
        run.FrontEnd.Answers = {false, true};
        QString percent_at_no;
        run.FrontEnd.OnConfirm = [&] {
            if (percent_at_no.isEmpty())
                percent_at_no = run.List.Text(0, fcProgress);
        };
        int stops = 0;
        connect(&run.List, &QAbstractItemModel::dataChanged, [&](const QModelIndex& ATopLeft) {
            if (ATopLeft.row() != 0 || !run.List.Text(0, fcProgress).endsWith('%')
                || !run.List.Text(1, fcProgress).endsWith('%'))
                return;
            // The first Stop once both run; the second once the first row
            // has gone on after the No.
            const bool went_on = !percent_at_no.isEmpty() && run.List.Text(0, fcProgress) != percent_at_no;
            if (stops == 0 || (stops == 1 && went_on)) {
                ++stops;
                QMetaObject::invokeMethod(
                    run.Driver.get(), [&] { run.Driver->ButtonStopConvertClick(); }, Qt::QueuedConnection);
            }
        });
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.FrontEnd.Questions, (QStringList {"Stop all conversions?", "Stop all conversions?"}));
        QCOMPARE(run.Progress(), (QStringList {"Abort", "Abort", ""}));
        QVERIFY(run.FrontEnd.Messages.isEmpty());
        QCOMPARE(run.FrontEnd.ControlStates.last(), true);
        QVERIFY(!run.Driver->Converting());
        for (const char* name : {"long.mp4", "longer.mp4"})
            QVERIFY2(testmedia::Probe(run.Out.filePath(name).toStdString()).ok, name);
        QCOMPARE(FilesIn(run.Out.path()), (QStringList {"long.mp4", "longer.mp4"})); // no hidden file left
    }

    // What a run tells the engine about threads, from the options at Start.
    void ThreadsOfARun_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("jobs");
        QTest::newRow("all cores, one row at a time") << 0 << 1;
        QTest::newRow("one thread, two rows") << 1 << 2;
        QTest::newRow("three threads") << 3 << 1;
    }
    void ThreadsOfARun()
    {
        QFETCH(int, threads);
        QFETCH(int, jobs);
        TRun run;
        run.Options.Threads = threads;
        run.Options.SetSimultaneousConversions(jobs);
        run.Driver->AddFiles({Other});
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.Progress(), QStringList {"Done"});
        const TThreadSettings expected = ThreadSettingsFor(threads);
        QCOMPARE(run.Engine.CodecThreads(), expected.CodecThreads);
        QCOMPARE(run.Engine.Pipelined(), expected.Pipelined);
        QCOMPARE(run.Driver->Jobs(), jobs);
    }
};

QTEST_GUILESS_MAIN(TParallelRowsTest)
#include "parallel_rows.moc"
