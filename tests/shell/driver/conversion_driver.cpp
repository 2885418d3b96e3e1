// The conversion driver with a real engine on generated files: the Start
// checks, the row walk over checked and unchecked rows, the timer's
// second-tick start, the run's end without waiting for a tick, Stop answered
// No and Yes, Stop between rows, rows that fail while being set up, the
// records handed to the engine, outputs that would have replaced an input,
// and outputs written under a hidden name that appear under their own only
// when complete.
#include <map>
#include <memory>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "engine/trevalux_engine.h"
#include "profiles/format_catalogue.h"
#include "profiles/quality.h"
#include "shell/conversion_driver.h"

#include "../shell_test_support.h"
#include "driver_run.h"

using namespace trevalux;
using namespace trevalux::shelltest;

namespace {

QByteArray Digest(const QString& APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TConversionDriverTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir Media;
    QStringList Clips; // four short clips
    QString Long; // long enough to be stopped while it runs
    QString NotMedia;
    QString Pal; // 720x576, 64:45 pixels
    QString Raw; // no stated duration

private slots:
    void initTestCase()
    {
        TFFmpegEngine engine;
        QVERIFY(BindLibraries(engine));
        for (const char* name : {"a.avi", "b.avi", "c.avi", "d.avi"}) {
            Clips.append(Media.filePath(name));
            QVERIFY(Generate(SmallClip(1.0), Clips.back()));
        }
        Long = Media.filePath("long.avi");
        QVERIFY(Generate(SmallClip(30.0), Long));
        NotMedia = Media.filePath("notes.avi");
        QVERIFY(WriteText(NotMedia, "these are notes, not a movie\n"));

        testmedia::MediaSpec pal = SmallClip(0.5);
        pal.video.width = 720;
        pal.video.height = 576;
        pal.video.sample_aspect = {64, 45};
        Pal = Media.filePath("pal.avi");
        QVERIFY(Generate(pal, Pal));

        testmedia::MediaSpec raw = SmallClip(1.0);
        raw.has_audio = false;
        raw.video.codec = "mpeg2video";
        Raw = Media.filePath("raw.m2v");
        QVERIFY(Generate(raw, Raw));
    }

    void StartChecks()
    {
        TRun run;
        QCOMPARE(run.Driver->ButtonConvertClick(), TConversionDriver::TStartResult::srEmptyList);
        QCOMPARE(run.FrontEnd.Messages, QStringList {"Please Add Files To Convert!"});

        QCOMPARE(run.Driver->AddFiles({NotMedia}), 1);
        QCOMPARE(run.List.Text(0, fcProgress), QStringLiteral("Error"));
        run.Options.OutputFolder.clear();
        QCOMPARE(run.Driver->ButtonConvertClick(), TConversionDriver::TStartResult::srNoFolder);
        QCOMPARE(run.FrontEnd.Messages.last(), QStringLiteral("Please select an output folder!"));
        QCOMPARE(run.FrontEnd.FolderDialogs, 1);
        QCOMPARE(run.List.Text(0, fcProgress), QString()); // Start clears "Error"

        run.Options.OutputFolder = run.Out.filePath("gone") + "  ";
        QCOMPARE(run.Driver->ButtonConvertClick(), TConversionDriver::TStartResult::srFolderMissing);
        QCOMPARE(run.FrontEnd.Messages.last(),
            "The output folder \"" + run.Out.filePath("gone")
                + "  \"\n\rdoes not exist or has been deleted!\n\rPlease choose a new output folder.");
        QCOMPARE(run.FrontEnd.FolderDialogs, 2);

        run.List.AddingFiles = true;
        QCOMPARE(run.Driver->ButtonConvertClick(), TConversionDriver::TStartResult::srBusy);
        QCOMPARE(run.FrontEnd.Messages.size(), 3);
        QVERIFY(run.FrontEnd.ControlStates.isEmpty());
        QVERIFY(!run.Driver->Converting());
    }

    // Rows 1 and 3 of four are checked: both are converted, the walk stops
    // on row 4 (unchecked and last) and the run ends with the final message.
    void CheckedRowsOnly()
    {
        TRun run;
        QCOMPARE(run.Driver->AddFiles(Clips), 4);
        run.List.SetChecked(1, false);
        run.List.SetChecked(3, false);
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.Progress(), (QStringList {"Done", "", "Done", ""}));
        QCOMPARE(run.FrontEnd.Messages, QStringList {"All Conversions Completed"});
        QCOMPARE(run.FrontEnd.ControlStates, (QList<bool> {false, true}));
        QCOMPARE(run.FrontEnd.ProgressBar, 0);
        QVERIFY(run.List.Text(0, fcFrames).toInt() > 0);
        for (const char* name : {"a.mp4", "c.mp4"}) {
            const testmedia::MediaInfo info = testmedia::Probe(run.Out.filePath(name).toStdString());
            QVERIFY2(info.ok, info.error.c_str());
            QVERIFY(info.Video() && info.Audio());
            QCOMPARE(info.Video()->width, 480);
        }
        QVERIFY(!QFileInfo::exists(run.Out.filePath("b.mp4")));
        QVERIFY(!QFileInfo::exists(run.Out.filePath("d.mp4")));
        QVERIFY(!run.Driver->RunActive());
    }

    void NothingChecked()
    {
        TRun run;
        run.Driver->AddFiles(Clips.mid(0, 2));
        run.List.SetAllChecked(false);
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.FrontEnd.Messages, QStringList {"All Conversions Completed"});
        QCOMPARE(run.Progress(), (QStringList {"", ""}));
        QVERIFY(run.Records.empty());
        QVERIFY(QDir(run.Out.path()).isEmpty());
    }

    // The next row starts on the second timer tick after the engine went
    // idle.
    void SecondTickStartsTheNextRow()
    {
        TRun run;
        run.Driver->AddFiles(Clips.mid(0, 2));
        int ticks = -1;
        int started_on_tick = -1;
        connect(run.Driver.get(), &TConversionDriver::RowFinished, [&](int ARow) {
            if (ARow == 0)
                ticks = 0;
        });
        // Connected after the driver's own handler: counts a tick once the
        // driver has handled it.
        connect(&run.Driver->TimerConvertAgain(), &QTimer::timeout, [&] {
            if (ticks >= 0)
                ++ticks;
        });
        connect(&run.List, &QAbstractItemModel::dataChanged,
            [&](const QModelIndex& ATopLeft, const QModelIndex&, const QList<int>& ARoles) {
                if (ATopLeft.row() == 1 && ARoles.contains(TFileListModel::OutputFileRole))
                    started_on_tick = ticks + 1; // the tick being handled
            });
        QVERIFY(run.RunToEnd());
        QCOMPARE(started_on_tick, 2);
        QCOMPARE(run.Progress(), (QStringList {"Done", "Done"}));
    }

    // The run ends as soon as its last row has, not on the timer's next
    // tick (a short file would wait longer than it took). The timer is
    // slowed to an hour, so a tick never comes.
    void LastRowEndsTheRunAtOnce_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("two at once") << 2;
    }
    void LastRowEndsTheRunAtOnce()
    {
        QFETCH(int, jobs);
        TRun run;
        run.Options.SetSimultaneousConversions(jobs);
        run.Driver->AddFiles(Clips.mid(0, 1));
        run.Driver->TimerConvertAgain().setInterval(3600 * 1000);
        int ticks = 0;
        connect(&run.Driver->TimerConvertAgain(), &QTimer::timeout, [&] { ++ticks; });
        QVERIFY(run.RunToEnd());
        QCOMPARE(ticks, 0);
        QCOMPARE(run.Progress(), QStringList {"Done"});
        QCOMPARE(run.FrontEnd.Messages, QStringList {"All Conversions Completed"});
    }

    // Stop while a row converts: No lets the paused task go on; Yes, asked
    // on the next row, aborts it and ends the run without the final message.
    void StopAnsweredNoThenYes()
    {
        TRun run;
        run.Engine.SetProgressInterval(100);
        run.Driver->AddFiles({Long, Long, Clips[0]});
        run.FrontEnd.Answers = {false, true};
        QSet<int> asked;
        connect(&run.List, &QAbstractItemModel::dataChanged, [&](const QModelIndex& ATopLeft) {
            const int row = ATopLeft.row();
            if (ATopLeft.column() == fcProgress && run.List.Text(row, fcProgress).endsWith('%')
                && !asked.contains(row)) {
                asked.insert(row);
                QMetaObject::invokeMethod(
                    run.Driver.get(), [&] { run.Driver->ButtonStopConvertClick(); }, Qt::QueuedConnection);
            }
        });
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.FrontEnd.Questions, (QStringList {"Stop all conversions?", "Stop all conversions?"}));
        QCOMPARE(run.Progress(), (QStringList {"Done", "Abort", ""}));
        QVERIFY(run.FrontEnd.Messages.isEmpty()); // no "All Conversions Completed" after a Stop
        QCOMPARE(run.FrontEnd.ControlStates.last(), true);
        const testmedia::MediaInfo first = testmedia::Probe(run.Out.filePath("long.mp4").toStdString());
        QVERIFY2(first.ok, first.error.c_str());
        QVERIFY(first.declared_duration > 29.0);
        QVERIFY(!QFileInfo::exists(run.Out.filePath("a.mp4")));
    }

    // Start again right after Stop, before the stopped task's last events
    // have been handled: they belong to the old run and must mark none of the
    // new run's rows, nor end its tasks early.
    void StartRightAfterStop()
    {
        TRun run;
        run.Engine.SetProgressInterval(100);
        run.Driver->AddFiles({Long, Clips[0]});
        QSignalSpy finished(run.Driver.get(), &TConversionDriver::RunFinished);
        QCOMPARE(run.Driver->ButtonConvertClick(), TConversionDriver::TStartResult::srStarted);
        QTRY_VERIFY_WITH_TIMEOUT(run.List.Text(0, fcProgress).endsWith('%'), kRunTimeout);
        run.Driver->ButtonStopConvertClick(); // answered Yes
        QCOMPARE(finished.count(), 1);
        QCOMPARE(run.Driver->ButtonConvertClick(), TConversionDriver::TStartResult::srStarted);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kRunTimeout);
        run.Driver->FinishPendingEvents();
        QCOMPARE(run.Progress(), (QStringList {"Done", "Done"}));
        QCOMPARE(run.FrontEnd.Messages, QStringList {"All Conversions Completed"});
        // The stopped run left long.mp4; the new one wrote the whole file.
        QCOMPARE(run.List.Row(0).OutputFile, run.Out.filePath("long-1.mp4"));
        const testmedia::MediaInfo info = testmedia::Probe(run.List.Row(0).OutputFile.toStdString());
        QVERIFY2(info.ok, info.error.c_str());
        QVERIFY2(info.declared_duration > 29.0, QByteArray::number(info.declared_duration));
        QVERIFY(testmedia::Probe(run.Out.filePath("a.mp4").toStdString()).ok);
    }

    // Between two rows the engine is idle: Stop asks nothing and ends the
    // run at once.
    void StopBetweenRows()
    {
        TRun run;
        run.Driver->AddFiles(Clips.mid(0, 2));
        connect(run.Driver.get(), &TConversionDriver::RowFinished, [&](int ARow) {
            if (ARow == 0)
                QMetaObject::invokeMethod(
                    run.Driver.get(), [&] { run.Driver->ButtonStopConvertClick(); }, Qt::QueuedConnection);
        });
        QVERIFY(run.RunToEnd());
        QVERIFY(run.FrontEnd.Questions.isEmpty());
        QVERIFY(run.FrontEnd.Messages.isEmpty());
        QCOMPARE(run.Progress(), (QStringList {"Done", ""}));
        QVERIFY(!QFileInfo::exists(run.Out.filePath("b.mp4")));
    }

    // A file the engine cannot open fails in AddInput: its row shows
    // "Fail" with the engine's reason and the next row is converted; as the
    // last row it ends the run at once.
    void RowFailingInAddInput()
    {
        TRun run;
        run.Driver->AddFiles({Clips[0], NotMedia, Clips[1], NotMedia});
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.Progress(), (QStringList {"Done", "Fail", "Done", "Fail"}));
        QVERIFY(!run.List.Row(1).FailReason.isEmpty());
        QVERIFY(run.List.Row(1).FailReason.contains("notes.avi"));
        QCOMPARE(run.FrontEnd.Messages, QStringList {"All Conversions Completed"});
        QVERIFY(!QFileInfo::exists(run.Out.filePath("notes.mp4")));
    }

    // An output the engine cannot create (a folder holds the name and
    // overwriting is on) fails in SetOutput; the next row is converted.
    void RowFailingInSetOutput()
    {
        TRun run;
        run.Options.Overwrite = true;
        QVERIFY(QDir(run.Out.path()).mkdir("a.mp4"));
        QVERIFY(QDir(run.Out.path()).mkdir("c.mp4"));
        run.Driver->AddFiles({Clips[0], Clips[1], Clips[2]});
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.Progress(), (QStringList {"Fail", "Done", "Fail"}));
        QVERIFY2(run.List.Row(0).FailReason.contains(run.Out.filePath("a.mp4")),
            qPrintable(run.List.Row(0).FailReason));
        QCOMPARE(run.FrontEnd.Messages, QStringList {"All Conversions Completed"});
        QVERIFY(QFileInfo(run.Out.filePath("a.mp4")).isDir());
    }

    // A row whose profile texts cannot be translated fails before it starts;
    // the termination of its half-built task must not turn that into "Done".
    void RowFailingInTheTranslation()
    {
        TRun run;
        run.Driver->AddFiles({Clips[0], Clips[1]});
        run.Lists.ComboSamplingRate.Select(-1); // no sample rate: not a number
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.Progress(), (QStringList {"Fail", "Fail"}));
        QVERIFY(!run.List.Row(0).FailReason.isEmpty());
        QCOMPARE(run.FrontEnd.Messages, QStringList {"All Conversions Completed"});
    }

    // The record of each row: volume, aspect from the row (the probed display
    // aspect for non-square pixels), the ten-hour limit for a row without a
    // duration, and the command line's extra options.
    void RecordsHandedToTheEngine()
    {
        TRun run("MP4 - MPEG4 Video (*.mp4)");
        run.Options.VolumePosition = 10;
        run.Driver->ExtraOutputOptions = "metadata=comment=made by a test";
        run.Driver->AddFiles({Clips[0], Pal, Raw});
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.Progress(), (QStringList {"Done", "Done", "Done"}));
        QCOMPARE(run.Records.size(), size_t(3));
        QCOMPARE(run.Records[0].AudioVolume, 600);
        QCOMPARE(run.Records[0].FrameAspectRatio, std::string("1.3333"));
        QCOMPARE(run.Records[0].RecordingTime, -1);
        QCOMPARE(run.Records[0].FrameRate, std::string("25"));
        QCOMPARE(run.Records[0].ExtOptions, std::string("metadata=comment=made by a test"));
        QCOMPARE(run.Records[1].FrameAspectRatio, std::string("1.7778"));
        QCOMPARE(run.Records[2].RecordingTime, 36000000);

        // The PAL source keeps its 16:9 picture.
        const testmedia::MediaInfo pal = testmedia::Probe(run.Out.filePath("pal.mp4").toStdString());
        QVERIFY2(pal.ok, pal.error.c_str());
        const testmedia::StreamInfo* video = pal.Video();
        QVERIFY(video);
        const double shape = video->width * video->sample_aspect.Value() / video->height;
        QVERIFY2(qAbs(shape - 16.0 / 9.0) < 0.01, QByteArray::number(shape));
    }

    // A file name may end in a blank: the row converts the file it shows,
    // not the one whose name lacks the blank, and its output goes into an
    // output folder whose name ends in a blank as well.
    void NamesEndingInABlank()
    {
        TRun run("MP4 - MPEG4 Video (*.mp4)");
        const QString blank = run.Out.filePath("take.avi ");
        testmedia::MediaSpec small = SmallClip(0.5);
        small.video.width = 160;
        small.video.height = 120;
        QVERIFY(Generate(small, run.Out.filePath("take.avi")));
        QVERIFY(QFile::copy(Clips[0], blank)); // 320x240
        QVERIFY(QDir(run.Out.path()).mkdir("out "));
        run.Options.OutputFolder = run.Out.filePath("out ");
        run.Driver->AddFiles({blank});
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.Progress(), QStringList {"Done"});
        QCOMPARE(run.List.Row(0).OutputFile, run.Out.filePath("out /take.mp4"));
        const testmedia::MediaInfo info = testmedia::Probe(run.List.Row(0).OutputFile.toStdString());
        QVERIFY2(info.ok, info.error.c_str());
        QVERIFY(info.Video());
        QCOMPARE(info.Video()->width, 320);
    }

    // Overwriting on, and an output name that is an input of the list: this
    // row's own file, or a file further down. Neither input is touched; the
    // outputs get unique names and the rows say why.
    void OutputsNeverReplaceInputs()
    {
        TRun run;
        run.Options.Overwrite = true;
        const QString own = run.Out.filePath("own.mp4");
        const QString clip_avi = run.Out.filePath("clip.avi");
        const QString clip_mp4 = run.Out.filePath("clip.mp4");
        QVERIFY(QFile::copy(Clips[0], clip_avi));
        QVERIFY(Generate(SmallClip(1.0), own));
        QVERIFY(Generate(SmallClip(1.0), clip_mp4));
        const QByteArray own_digest = Digest(own);
        const QByteArray clip_digest = Digest(clip_mp4);
        run.Driver->AddFiles({own, clip_avi, clip_mp4});
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.Progress(), (QStringList {"Done", "Done", "Done"}));
        QCOMPARE(Digest(own), own_digest);
        QCOMPARE(Digest(clip_mp4), clip_digest);
        QCOMPARE(run.List.Row(0).OutputFile, run.Out.filePath("own-1.mp4"));
        QCOMPARE(run.List.Row(1).OutputFile, run.Out.filePath("clip-1.mp4"));
        QCOMPARE(run.List.Row(2).OutputFile, run.Out.filePath("clip-2.mp4"));
        QVERIFY(run.List.Row(1).ResultNote.contains("clip.mp4 is an input"));

        // Overwriting off: clip.mp4 and clip-1.mp4 exist, so clip-2.mp4 is
        // next; with it on, a file that is no input is replaced.
        QVERIFY(QFile::remove(run.Out.filePath("clip-2.mp4")));
        run.Driver->ClearAll();
        run.Driver->AddFiles({Clips[0]});
        run.Options.Overwrite = false;
        QVERIFY(QFile::rename(run.Out.filePath("own-1.mp4"), run.Out.filePath("a.mp4")));
        QVERIFY(QFile::copy(run.Out.filePath("a.mp4"), run.Out.filePath("a-1.mp4")));
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.List.Row(0).OutputFile, run.Out.filePath("a-2.mp4"));
        run.Options.Overwrite = true;
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.List.Row(0).OutputFile, run.Out.filePath("a.mp4"));
        QVERIFY(run.List.Row(0).ResultNote.isEmpty());
    }

    // While a row converts, its output name stays free and the engine writes
    // a hidden file; a file that takes the name meanwhile (another program)
    // is kept, and the finished output moves to the next free name. A row
    // that fails leaves nothing, hidden or not.
    void OutputHiddenUntilDone()
    {
        TRun run;
        run.Engine.SetProgressInterval(100);
        run.Driver->AddFiles({Long, NotMedia});
        QStringList while_running;
        bool squatted = false;
        connect(&run.List, &QAbstractItemModel::dataChanged, [&](const QModelIndex& ATopLeft) {
            if (!squatted && ATopLeft.row() == 0 && run.List.Text(0, fcProgress).endsWith('%')) {
                squatted = true;
                while_running = FilesIn(run.Out.path());
                WriteText(run.Out.filePath("long.mp4"), "another program's");
            }
        });
        QVERIFY(run.RunToEnd());
        QCOMPARE(run.Progress(), (QStringList {"Done", "Fail"}));
        QCOMPARE(while_running.size(), 1);
        QVERIFY2(while_running[0].startsWith(".long.") && while_running[0].endsWith(".mp4"),
            qPrintable(while_running[0]));
        QCOMPARE(run.List.Row(0).OutputFile, run.Out.filePath("long-1.mp4"));
        QVERIFY(testmedia::Probe(run.Out.filePath("long-1.mp4").toStdString()).declared_duration > 29.0);
        QCOMPARE(FilesIn(run.Out.path()), (QStringList {"long-1.mp4", "long.mp4"}));
        // The reason names the output, not the hidden file.
        QVERIFY(!run.List.Row(1).FailReason.contains("/."));
    }
};

QTEST_GUILESS_MAIN(TConversionDriverTest)
#include "conversion_driver.moc"
