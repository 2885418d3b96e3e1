// Stop pressed over and over at every kind of moment of a driver run (right
// after Start, while a row converts, as the next row starts, between rows)
// and answered No, Yes, or No and then Yes. Every run ends, each row gets at
// most one final text, never "Fail"; a row that was not stopped is "Done"
// with its output; nothing hidden is left in the output folder.
//
// TRX_STRESS_CYCLES sets the number of runs (100 by default, a tenth of the
// engine's cycles). A run that does not end within a generous watchdog
// ends the program with a message naming it: a deadlock must fail the test,
// not hang the suite.
#include <cstdio>
#include <cstdlib>
#include <deque>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTest>

#include "fault_run.h"

using namespace trevalux;
using namespace trevalux::shelltest;

namespace {

int StressRuns()
{
    const char* text = std::getenv("TRX_STRESS_CYCLES");
    const int cycles = text ? std::atoi(text) : 0;
    return cycles > 0 ? (cycles + 9) / 10 : 100;
}

enum class TStopPoint { AfterStart, WhileFirstRowConverts, AsSecondRowStarts, BetweenRows, Count };

} // namespace

class TStopStressTest : public QObject {
    Q_OBJECT

private slots:
    void StopAtAnyMomentAnsweredAnyWay()
    {
        QTemporaryDir media;
        QTemporaryDir out;
        const QStringList clips {media.filePath("a.avi"), media.filePath("b.avi")};
        for (const QString& clip : clips)
            QVERIFY(Generate(SmallClip(0.5), clip));
        TFaultRun run(out.path());
        run.Engine.SetProgressInterval(100);
        QCOMPARE(run.Driver->AddFiles(clips), 2);

        // The click the cycle asked for, from the event loop as a button
        // press comes; a No is followed by another click.
        bool clicked = false;
        const auto click = [&] {
            if (clicked || !run.Driver->RunActive())
                return;
            clicked = true;
            QMetaObject::invokeMethod(
                run.Driver.get(),
                [&] {
                    run.Driver->ButtonStopConvertClick();
                    if (run.Driver->RunActive() && !run.FrontEnd.Answers.empty())
                        QMetaObject::invokeMethod(
                            run.Driver.get(), [&] { run.Driver->ButtonStopConvertClick(); },
                            Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        };
        TStopPoint point = TStopPoint::AfterStart;
        QMap<int, int> finishes;
        run.FrontEnd.OnProgress = [&] {
            if (point == TStopPoint::WhileFirstRowConverts && run.Driver->CurrentIndex() == 0)
                click();
        };
        connect(run.Driver.get(), &TConversionDriver::RowStarted, [&](int ARow) {
            if (point == TStopPoint::AsSecondRowStarts && ARow == 1)
                click();
        });
        connect(run.Driver.get(), &TConversionDriver::RowFinished, [&](int ARow) {
            ++finishes[ARow];
            if (point == TStopPoint::BetweenRows && ARow == 0)
                click();
        });

        int questions = 0; // the runs stopped while a row converted
        int aborted = 0; // the rows stopped after Yes
        const int runs = StressRuns();
        for (int cycle = 0; cycle < runs; ++cycle) {
            for (const QString& name : FilesIn(out.path()))
                QFile::remove(out.filePath(name));
            point = static_cast<TStopPoint>(cycle % static_cast<int>(TStopPoint::Count));
            const int answers = (cycle / static_cast<int>(TStopPoint::Count)) % 3;
            run.FrontEnd.Answers = answers == 0 ? std::deque<bool> {false}
                : answers == 1                  ? std::deque<bool> {true}
                                                : std::deque<bool> {false, true};
            run.FrontEnd.Questions.clear();
            run.FrontEnd.Messages.clear();
            finishes.clear();
            clicked = false;
            QSignalSpy finished(run.Driver.get(), &TConversionDriver::RunFinished);
            QCOMPARE(run.Driver->ButtonConvertClick(), TConversionDriver::TStartResult::srStarted);
            if (point == TStopPoint::AfterStart)
                click();
            if (finished.isEmpty() && !finished.wait(kRunTimeout)) {
                std::fprintf(stderr, "run %d: the driver's run did not end; it is stuck\n", cycle);
                std::fflush(stderr);
                std::_Exit(1);
            }
            run.Driver->FinishPendingEvents();

            const QString where = QStringLiteral("run %1, stop point %2, answers %3")
                                      .arg(cycle)
                                      .arg(static_cast<int>(point))
                                      .arg(answers);
            const QByteArray trace = where.toUtf8();
            const QStringList progress = run.Progress();
            QVERIFY2(clicked, trace);
            for (int row = 0; row < 2; ++row) {
                QVERIFY2(finishes.value(row) <= 1, trace);
                QVERIFY2(progress[row] == "Done" || progress[row] == "Abort" || progress[row].isEmpty(),
                    qPrintable(where + ": " + progress[row] + " " + run.Reason(row)));
                if (progress[row] == "Done")
                    QVERIFY2(QFileInfo::exists(run.List.Row(row).OutputFile), trace);
            }
            // Only No, asked while a row converted: the run goes on to its end.
            // (Between rows Stop asks nothing and ends the run at once.)
            if (answers == 0 && !run.FrontEnd.Questions.isEmpty())
                QVERIFY2(progress == (QStringList {"Done", "Done"}),
                    qPrintable(where + ": " + progress.join(',')));
            for (const QString& name : FilesIn(out.path()))
                QVERIFY2(!name.startsWith('.'), qPrintable(where + ": " + name));
            questions += !run.FrontEnd.Questions.isEmpty();
            aborted += progress.count("Abort");
        }
        // The moments were met: questions were asked and rows stopped.
        QVERIFY(questions > 0);
        QVERIFY(aborted > 0);
    }
};

QTEST_GUILESS_MAIN(TStopStressTest)
#include "stop_stress.moc"
