/*
 * Runs one command-line batch on the Qt event loop and returns the code handed to
 * QCoreApplication::exit. TCliRun builds a session, applies the parsed choices, binds the
 * libraries, then starts the driver on the loop's first turn. The driver's row signals feed one
 * report per file, as text or as one compact JSON object, and a single in-place progress line on
 * standard error. SIGINT and SIGTERM become a byte on a socket pair, so the stop runs inside the
 * event loop. TCliFrontEnd answers the driver's questions without a user: every stop is confirmed,
 * and any message but the all-completed one is printed as an error and marks the start as refused.
 */
#include "cli/cli_run.h"

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include "engine/trevalux_engine.h"
#include "profiles/format_catalogue.h"
#include "shell/conversion_driver.h"
#include "shell/file_list_model.h"
#include "shell/front_end_rules.h"
#include "shell/output_naming.h"
#include "shell/session.h"

namespace trevalux::cli {

namespace {

// Result text of inputs passed over by --skip-existing; such inputs are never added to the list,
// so they are not rows.
const QString kResultSkipped = QStringLiteral("Skipped");

// Ctrl-C (and a polite kill) reach the event loop through a socket pair.
int SignalSockets[2] = {-1, -1};

// Runs in signal context, so it only writes one byte to the socket pair and restores the default
// action; the notifier on the other end does the real work, and a failed write is ignored.
void OnStopSignal(int ASignal)
{
    const char byte = static_cast<char>(ASignal);
    [[maybe_unused]] const ssize_t written = ::write(SignalSockets[0], &byte, 1);
    // A second Ctrl-C ends the program at once.
    std::signal(ASignal, SIG_DFL);
}

// Flushes after every write so the progress line appears at once and stdout and stderr lines keep
// the order they were written in.
void Print(std::FILE* AStream, const QString& AText)
{
    std::fputs(AText.toLocal8Bit().constData(), AStream);
    std::fflush(AStream);
}

// Prefixes every line after PlainLineBreaks: "a\nb" with "  " gives "  a\n  b"; an empty text
// gives just the prefix, because splitting it yields one empty line.
QString Indented(const QString& AText, const QString& APrefix)
{
    QStringList lines = PlainLineBreaks(AText).split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = APrefix + line;
    return lines.join(QLatin1Char('\n'));
}

class TCliFrontEnd : public TDriverFrontEnd {
public:
    explicit TCliFrontEnd(const TCliOptions& AOptions)
        : Options(AOptions)
    {
    }

    void ShowInformation(const QString& AText) override
    {
        // The all-completed message is not a refusal: it goes to stdout, unless --quiet or --json,
        // and leaves StartRefused false.
        if (AText == kMsgAllCompleted) {
            if (!Options.Quiet && !Options.Json)
                Print(stdout, AText + QLatin1Char('\n'));
            return;
        }
        // Start refused (the output folder): the reason goes to the user.
        Print(stderr, QStringLiteral("trevalux-cli: ") + PlainLineBreaks(AText) + QLatin1Char('\n'));
        // Start reads this after a start that did not succeed, to exit with the usage code instead
        // of the failure code.
        StartRefused = true;
    }
    // Only Ctrl-C asks, and it means Yes.
    bool ConfirmStop(const QString&) override { return true; }

    // A reference: the TCliOptions passed in must outlive the front end.
    const TCliOptions& Options;
    bool StartRefused = false;
};

class TCliRun : public QObject {
public:
    // Members are built in declaration order, so FrontEnd and Session exist before Driver is taken
    // from Session.AttachFrontEnd. The progress line is drawn only when standard error is a
    // terminal and --quiet is off.
    explicit TCliRun(const TCliOptions& AOptions)
        : Options(AOptions)
        , FrontEnd(AOptions)
        , Driver(Session.AttachFrontEnd(FrontEnd))
        , List(Session.FileList())
        , AppOptions(Session.Options())
        , ShowProgress(!AOptions.Quiet && ::isatty(STDERR_FILENO))
    {
    }

    int Exec()
    {
        // Bad choices are reported before the libraries are bound or anything is started.
        if (const std::optional<TUsageError> error = ApplyChoices(Options, Session.Profiles(), AppOptions)) {
            Print(stderr, UsageErrorText(*error));
            return kExitUsage;
        }
        Driver.ExtraInputOptions = OptionLines(Options.InputOptions);
        Driver.ExtraOutputOptions = OptionLines(Options.OutputOptions);
        // Extra option lines are set before binding and before any start, so every conversion of
        // the run sees them.
        if (!Session.BindLibraries()) {
            Print(stderr,
                QStringLiteral("trevalux-cli: %1\n%2\n").arg(kMsgLibrariesMissing, Session.BindError()));
            return kExitFailed;
        }
        // Installed only once setup can no longer fail; before this a Ctrl-C has its default
        // effect.
        InstallSignalHandlers();

        Clock.start();
        connect(&Driver, &TConversionDriver::RowStarted, this,
            [this](int ARow) { StartedAt.insert(ARow, Clock.elapsed()); });
        connect(&Driver, &TConversionDriver::RowFinished, this, [this](int ARow) { ReportRow(ARow); });
        // Finish is queued rather than called, so row events still waiting in the loop are handled
        // first.
        connect(&Driver, &TConversionDriver::RunFinished, this, [this] {
            // Let the stopped task's last events arrive first.
            QMetaObject::invokeMethod(
                this, [this] { Finish(); }, Qt::QueuedConnection);
        });
        // One redraw per progress event, which changes two texts of the row.
        connect(&List, &QAbstractItemModel::dataChanged, this, [this] {
            // Coalesces redraws: a progress event that changes two texts emits dataChanged twice;
            // the first sets the flag and queues one ShowProgressLine, the second is ignored until
            // that call clears the flag.
            if (!RedrawPending) {
                RedrawPending = true;
                QMetaObject::invokeMethod(
                    this, [this] { ShowProgressLine(); }, Qt::QueuedConnection);
            }
        });

        // Deferred until exec is running, since QCoreApplication::exit has no effect before the
        // loop starts, and Start calls it on every early end.
        QTimer::singleShot(0, this, [this] { Start(); });
        return QCoreApplication::exec();
    }

private:
    void InstallSignalHandlers()
    {
        // Without a socket pair no handlers are installed, so a signal keeps its default action
        // and ends the program.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalSockets) != 0)
            return;
        Notifier = new QSocketNotifier(SignalSockets[1], QSocketNotifier::Read, this);
        connect(Notifier, &QSocketNotifier::activated, this, [this] {
            char byte = 0;
            // Draining the byte keeps the notifier from firing again for the same signal.
            [[maybe_unused]] const ssize_t got = ::read(SignalSockets[1], &byte, 1);
            // Start checks this after adding files, and Finish uses it to make the exit a failure.
            Interrupted = true;
            ClearProgressLine();
            if (!Options.Quiet)
                Print(stderr, QStringLiteral("trevalux-cli: stopping (Ctrl-C again ends at once)\n"));
            // The driver's stop asks ConfirmStop, which the front end always answers with Yes.
            Driver.ButtonStopConvertClick();
        });
        std::signal(SIGINT, OnStopSignal);
        std::signal(SIGTERM, OnStopSignal);
    }

    void Start()
    {
        QStringList files;
        for (const QString& file : Options.Files) {
            const QString path = QFileInfo(file).absoluteFilePath();
            // Each input is made absolute first, so the existence check and the reports use full
            // paths.
            if (Options.SkipExisting && ReportIfDone(path))
                continue;
            files.append(path);
        }
        // With no files left and no output folder, the folder message is printed through the front
        // end and the run ends with the usage code.
        if (files.isEmpty() && !QFileInfo(AppOptions.OutputFolder).isDir()) {
            FrontEnd.ShowInformation(FolderMissingMessage(AppOptions.OutputFolder));
            QCoreApplication::exit(kExitUsage);
            return;
        }
        if (files.isEmpty()) {
            // Everything of this batch (or shard) is there already, or the
            // shard holds no file: nothing to do is no failure.
            Finished = true;
            PrintSummary();
            QCoreApplication::exit(kExitDone);
            return;
        }
        Driver.AddFiles(files);
        // A signal that came while files were being added ends the run without starting; Finish
        // then reports every row as not converted.
        if (Interrupted) {
            Finish();
            return;
        }
        const TConversionDriver::TStartResult started = Driver.ButtonConvertClick();
        if (started != TConversionDriver::TStartResult::srStarted) {
            QCoreApplication::exit(FrontEnd.StartRefused ? kExitUsage : kExitFailed);
            return;
        }
    }

    void Finish()
    {
        // Finish can be reached both from the queued RunFinished call and from an interrupted
        // Start; the flag makes it run once.
        if (Finished)
            return;
        Finished = true;
        // Pending events are handled first so the rows' texts are final before they are reported.
        Driver.FinishPendingEvents();
        ClearProgressLine();
        // With Finished set, ReportRow prints rows without a final result as not converted; rows
        // already reported are skipped.
        for (int row = 0; row < List.Count(); ++row)
            ReportRow(row); // rows the run never reached, once each
        const TRunCounts counts = CountRunResults(List);
        PrintSummary();
        // The done code needs at least one Done row, a finished count equal to the Done count, and
        // no stop signal.
        const bool all_done = counts.Done > 0 && counts.Finished() == counts.Done && !Interrupted;
        QCoreApplication::exit(all_done ? kExitDone : kExitFailed);
    }

    void PrintSummary()
    {
        if (Options.Quiet || Options.Json)
            return;
        const TRunCounts counts = CountRunResults(List);
        const int untouched = List.Count() - counts.Finished();
        // The total counts skipped inputs as well, which are not rows: 4 rows and 2 skipped print
        // "6 file(s)".
        QString summary = QStringLiteral("%1 file(s): %2 Done, %3 Fail, %4 Abort")
                              .arg(List.Count() + Skipped)
                              .arg(counts.Done)
                              .arg(counts.Failed)
                              .arg(counts.Aborted);
        if (Skipped > 0)
            summary += QStringLiteral(", %1 Skipped").arg(Skipped);
        if (untouched > 0)
            summary += QStringLiteral(", %1 not converted").arg(untouched);
        Print(stdout, summary + QStringLiteral("; output folder %1\n").arg(AppOptions.OutputFolder));
    }

    // --skip-existing: when the output name of AInput exists, the file was
    // converted before (an output gets its name only once complete), and it
    // is reported "Skipped". True then.
    bool ReportIfDone(const QString& AInput)
    {
        const QString extension
            = QString::fromStdString(OutputExtension(Session.Profiles().Lists().CurrentFormatCode));
        const QString output
            = OutputFileName(AInput, AppOptions.OutputFolder, extension, false, {}).PlainPath;
        const QFileInfo existing(output);
        // A dangling symbolic link also counts: exists() follows the link and is false, but the
        // name is taken.
        if (!existing.exists() && !existing.isSymLink())
            return false;
        ++Skipped;
        if (Options.Json) {
            QJsonObject object = ResultObject(AInput, kResultSkipped, output);
            object["skipped"] = true;
            object["reason"] = QStringLiteral("the output exists");
            PrintJson(object);
        } else if (!Options.Quiet) {
            Print(stdout, QStringLiteral("%1  %2 -> %3 (exists)\n").arg(kResultSkipped, AInput, output));
        }
        return true;
    }

    QJsonObject ResultObject(const QString& AInput, const QString& AResult, const QString& AOutput)
    {
        // Every key is set, as null when unknown, so each JSON line has the same keys; callers
        // overwrite seconds and reason.
        QJsonObject object;
        object["input"] = AInput;
        object["format"] = Session.Profiles().Model(plOutputFormat)->CurrentText();
        object["result"] = AResult.isEmpty() ? QJsonValue() : QJsonValue(AResult);
        object["output"] = AOutput.isEmpty() ? QJsonValue() : QJsonValue(AOutput);
        const QFileInfo output(AOutput);
        // The size is given only for an existing regular file.
        object["outputBytes"]
            = !AOutput.isEmpty() && output.isFile() ? QJsonValue(output.size()) : QJsonValue();
        object["skipped"] = false;
        object["seconds"] = QJsonValue();
        object["reason"] = QJsonValue();
        return object;
    }

    static void PrintJson(const QJsonObject& AObject)
    {
        Print(stdout,
            QString::fromUtf8(QJsonDocument(AObject).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    }

    // The progress line of the rows being converted, redrawn in place.
    void ShowProgressLine()
    {
        // Cleared first so any change after this point queues a fresh redraw.
        RedrawPending = false;
        if (!ShowProgress || Finished)
            return;
        // With one job only the current row is shown; with more, every running row, joined by " |
        // ".
        const QList<int> rows = Driver.Jobs() > 1 ? Driver.RunningRows() : QList<int> {Driver.CurrentIndex()};
        QStringList parts;
        for (const int row : rows) {
            // Rows already reported are left out, so a finished file does not reappear on the
            // line.
            if (row < 0 || row >= List.Count() || Reported.contains(row))
                continue;
            const QString progress = List.Text(row, fcProgress);
            // Only texts ending in "%" are drawn, such as "42%"; result texts are not.
            if (!progress.endsWith(QLatin1Char('%')))
                continue;
            QString part = QStringLiteral("[%1/%2] %3  %4")
                               .arg(row + 1)
                               .arg(List.Count())
                               .arg(QFileInfo(List.Caption(row)).fileName(), progress);
            const QString frames = List.Text(row, fcFrames).trimmed();
            if (!frames.isEmpty())
                part += QStringLiteral("  %1 frames").arg(frames);
            parts.append(part);
        }
        if (parts.isEmpty())
            return;
        // "\r" returns to the line's start and ESC[K erases what remains of a longer previous
        // line.
        Print(stderr, QStringLiteral("\r") + parts.join(QStringLiteral("  |  ")) + QStringLiteral("\033[K"));
        LineShown = true;
    }

    void ClearProgressLine()
    {
        // Called before any other output to standard error or standard output, so no report is
        // printed after a half line.
        if (LineShown)
            Print(stderr, QStringLiteral("\r\033[K"));
        LineShown = false;
    }

    void ReportRow(int ARow)
    {
        if (ARow < 0 || ARow >= List.Count() || Reported.contains(ARow))
            return;
        const TFileRow& row = List.Row(ARow);
        const QString result = row.Texts[fcProgress];
        const bool final = result == kResultDone || result == kResultFail || result == kResultAbort;
        // A row without a final result waits for its RowFinished, or is reported by Finish once
        // Finished is set.
        if (!final && !Finished)
            return; // reported when it ends
        Reported.insert(ARow);
        ClearProgressLine();
        const QString input = row.Texts[fcVideoFileName];
        // Under --quiet or --json a failure still reaches standard error, with its reason
        // indented.
        if (result == kResultFail && (Options.Quiet || Options.Json))
            Print(stderr,
                QStringLiteral("trevalux-cli: %1: Fail\n%2\n")
                    .arg(input, Indented(row.FailReason, QStringLiteral("  "))));
        if (Options.Json) {
            // Result is null for rows that never ended, and the output path is kept only for Done
            // and Abort.
            QJsonObject object = ResultObject(input, final ? result : QString(),
                final && result != kResultFail ? row.OutputFile : QString());
            if (StartedAt.contains(ARow))
                object["seconds"] = qRound64((Clock.elapsed() - StartedAt.value(ARow)) / 10.0) / 100.0;
            if (result == kResultFail)
                object["reason"] = PlainLineBreaks(row.FailReason);
            if (!row.ResultNote.isEmpty())
                object["note"] = row.ResultNote;
            object["videoSize"] = row.Texts[fcVideoSize].trimmed();
            object["frameRate"] = row.Texts[fcFrameRate].trimmed();
            object["duration"] = row.Texts[fcDuration];
            bool counted = false;
            const int frames = row.Texts[fcFrames].toInt(&counted);
            // Frames are null when the text is not a whole number.
            object["frames"] = counted ? QJsonValue(frames) : QJsonValue();
            PrintJson(object);
            return;
        }
        if (Options.Quiet)
            return;
        QString text;
        if (result == kResultDone)
            text = QStringLiteral("%1  %2 -> %3\n").arg(result.leftJustified(5), input, row.OutputFile);
        else if (result == kResultAbort)
            text = QStringLiteral("%1  %2 -> %3 (stopped early)\n").arg(result, input, row.OutputFile);
        else if (result == kResultFail)
            text = QStringLiteral("%1  %2\n%3\n")
                       .arg(result.leftJustified(5), input,
                           Indented(row.FailReason, QStringLiteral("       ")));
        else
            text = QStringLiteral("-      %1 (not converted)\n").arg(input);
        if (!row.ResultNote.isEmpty())
            text += QStringLiteral("       note: %1\n").arg(row.ResultNote);
        Print(stdout, text);
    }

    const TCliOptions& Options;
    // The front end outlives the session's driver.
    TCliFrontEnd FrontEnd;
    // Declared after FrontEnd and before the references below, which all point into it.
    TSession Session;
    TConversionDriver& Driver;
    TFileListModel& List;
    TAppOptions& AppOptions;
    QSocketNotifier* Notifier = nullptr;
    const bool ShowProgress;
    bool LineShown = false;
    bool RedrawPending = false;
    bool Interrupted = false;
    bool Finished = false;
    // Rows already printed; it keeps each row to one report.
    QSet<int> Reported;
    int Skipped = 0; // --skip-existing: inputs whose output exists
    QElapsedTimer Clock;
    QHash<int, qint64> StartedAt; // milliseconds on Clock
};

} // namespace

// Needs a QCoreApplication to exist already, since Exec runs its event loop; the returned value is
// the program's exit code.
int RunConversion(const TCliOptions& AOptions)
{
    TCliRun run(AOptions);
    return run.Exec();
}

} // namespace trevalux::cli
