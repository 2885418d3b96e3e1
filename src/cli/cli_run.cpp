#include "cli/cli_run.h"

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include "engine/trevalux_engine.h"
#include "profiles/choice_list.h"
#include "shell/conversion_driver.h"
#include "shell/file_list_model.h"

namespace trevalux::cli {

namespace {

const QString kLibrariesMissing = QStringLiteral("Some files are missing. Please re-install this software");

// Ctrl-C (and a polite kill) reach the event loop through a socket pair.
int SignalSockets[2] = {-1, -1};

void OnStopSignal(int ASignal)
{
    const char byte = static_cast<char>(ASignal);
    [[maybe_unused]] const ssize_t written = ::write(SignalSockets[0], &byte, 1);
    // A second Ctrl-C ends the program at once.
    std::signal(ASignal, SIG_DFL);
}

void Print(std::FILE* AStream, const QString& AText)
{
    std::fputs(AText.toLocal8Bit().constData(), AStream);
    std::fflush(AStream);
}

// Message texts break lines with a line feed and a carriage return.
QString ForTerminal(QString AText)
{
    AText.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return AText;
}

QString Indented(const QString& AText, const QString& APrefix)
{
    QStringList lines = ForTerminal(AText).split(QLatin1Char('\n'));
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
        if (AText == kMsgAllCompleted) {
            if (!Options.Quiet && !Options.Json)
                Print(stdout, AText + QLatin1Char('\n'));
            return;
        }
        // Start refused (the output folder): the reason goes to the user.
        Print(stderr, QStringLiteral("trevalux-cli: ") + ForTerminal(AText) + QLatin1Char('\n'));
        StartRefused = true;
    }
    // Only Ctrl-C asks, and it means Yes.
    bool ConfirmStop(const QString&) override { return true; }

    const TCliOptions& Options;
    bool StartRefused = false;
};

class TCliRun : public QObject {
public:
    explicit TCliRun(const TCliOptions& AOptions)
        : Options(AOptions)
        , FrontEnd(AOptions)
        , Driver(Engine, List, Lists, AppOptions, FrontEnd)
        , ShowProgress(!AOptions.Quiet && ::isatty(STDERR_FILENO))
    {
    }

    int Exec()
    {
        if (const std::optional<TUsageError> error = ApplyChoices(Options, Lists, AppOptions)) {
            Print(stderr, UsageErrorText(*error));
            return kExitUsage;
        }
        Driver.ExtraInputOptions = OptionLines(Options.InputOptions);
        Driver.ExtraOutputOptions = OptionLines(Options.OutputOptions);
        const QString common = QCoreApplication::applicationDirPath() + QStringLiteral("/Common");
        if (!Engine.BindLibraries(common.toStdString(), true)) {
            Print(stderr,
                QStringLiteral("trevalux-cli: %1\n%2\n")
                    .arg(kLibrariesMissing, QString::fromStdString(Engine.LastError())));
            return kExitFailed;
        }
        InstallSignalHandlers();

        connect(&Driver, &TConversionDriver::RowFinished, this, [this](int ARow) { ReportRow(ARow); });
        connect(&Driver, &TConversionDriver::RunFinished, this, [this] {
            // Let the stopped task's last events arrive first.
            QMetaObject::invokeMethod(
                this, [this] { Finish(); }, Qt::QueuedConnection);
        });
        // One redraw per progress event, which changes two texts of the row.
        connect(&List, &QAbstractItemModel::dataChanged, this, [this] {
            if (!RedrawPending) {
                RedrawPending = true;
                QMetaObject::invokeMethod(
                    this, [this] { ShowProgressLine(); }, Qt::QueuedConnection);
            }
        });

        QTimer::singleShot(0, this, [this] { Start(); });
        return QCoreApplication::exec();
    }

private:
    void InstallSignalHandlers()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalSockets) != 0)
            return;
        Notifier = new QSocketNotifier(SignalSockets[1], QSocketNotifier::Read, this);
        connect(Notifier, &QSocketNotifier::activated, this, [this] {
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(SignalSockets[1], &byte, 1);
            Interrupted = true;
            ClearProgressLine();
            if (!Options.Quiet)
                Print(stderr, QStringLiteral("trevalux-cli: stopping (Ctrl-C again ends at once)\n"));
            Driver.ButtonStopConvertClick();
        });
        std::signal(SIGINT, OnStopSignal);
        std::signal(SIGTERM, OnStopSignal);
    }

    void Start()
    {
        QStringList files;
        for (const QString& file : Options.Files)
            files.append(QFileInfo(file).absoluteFilePath());
        Driver.AddFiles(files);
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
        if (Finished)
            return;
        Finished = true;
        Driver.FinishPendingEvents();
        ClearProgressLine();
        int done = 0;
        int failed = 0;
        int aborted = 0;
        for (int row = 0; row < List.Count(); ++row) {
            ReportRow(row); // rows the run never reached, once each
            const QString result = List.Text(row, fcProgress);
            done += result == kResultDone;
            failed += result == kResultFail;
            aborted += result == kResultAbort;
        }
        if (!Options.Quiet && !Options.Json) {
            const int untouched = List.Count() - done - failed - aborted;
            QString summary = QStringLiteral("%1 file(s): %2 Done, %3 Fail, %4 Abort")
                                  .arg(List.Count())
                                  .arg(done)
                                  .arg(failed)
                                  .arg(aborted);
            if (untouched > 0)
                summary += QStringLiteral(", %1 not converted").arg(untouched);
            Print(stdout, summary + QStringLiteral("; output folder %1\n").arg(AppOptions.OutputFolder));
        }
        const bool all_done = done > 0 && failed == 0 && aborted == 0 && !Interrupted;
        QCoreApplication::exit(all_done ? kExitDone : kExitFailed);
    }

    // The progress line of the row being converted, redrawn in place.
    void ShowProgressLine()
    {
        RedrawPending = false;
        const int row = Driver.CurrentIndex();
        if (!ShowProgress || Finished || row < 0 || row >= List.Count() || Reported.contains(row))
            return;
        const QString progress = List.Text(row, fcProgress);
        if (!progress.endsWith(QLatin1Char('%')))
            return;
        QString line = QStringLiteral("[%1/%2] %3  %4")
                           .arg(row + 1)
                           .arg(List.Count())
                           .arg(QFileInfo(List.Caption(row)).fileName(), progress);
        const QString frames = List.Text(row, fcFrames).trimmed();
        if (!frames.isEmpty())
            line += QStringLiteral("  %1 frames").arg(frames);
        Print(stderr, QStringLiteral("\r") + line + QStringLiteral("\033[K"));
        LineShown = true;
    }

    void ClearProgressLine()
    {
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
        if (!final && !Finished)
            return; // reported when it ends
        Reported.insert(ARow);
        ClearProgressLine();
        const QString input = row.Texts[fcVideoFileName];
        if (result == kResultFail && (Options.Quiet || Options.Json))
            Print(stderr,
                QStringLiteral("trevalux-cli: %1: Fail\n%2\n")
                    .arg(input, Indented(row.FailReason, QStringLiteral("  "))));
        if (Options.Json) {
            QJsonObject object;
            object["input"] = input;
            object["format"] = QString::fromStdString(Lists.ComboOutputFormat.Text());
            object["result"] = final ? QJsonValue(result) : QJsonValue();
            object["output"] = final && result != kResultFail && !row.OutputFile.isEmpty()
                ? QJsonValue(row.OutputFile)
                : QJsonValue();
            if (result == kResultFail)
                object["reason"] = ForTerminal(row.FailReason);
            if (!row.ResultNote.isEmpty())
                object["note"] = row.ResultNote;
            object["videoSize"] = row.Texts[fcVideoSize].trimmed();
            object["frameRate"] = row.Texts[fcFrameRate].trimmed();
            object["duration"] = row.Texts[fcDuration];
            bool counted = false;
            const int frames = row.Texts[fcFrames].toInt(&counted);
            object["frames"] = counted ? QJsonValue(frames) : QJsonValue();
            Print(stdout,
                QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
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
    TFFmpegEngine Engine;
    TFileListModel List;
    TProfileLists Lists;
    TAppOptions AppOptions;
    TCliFrontEnd FrontEnd;
    TConversionDriver Driver;
    QSocketNotifier* Notifier = nullptr;
    const bool ShowProgress;
    bool LineShown = false;
    bool RedrawPending = false;
    bool Interrupted = false;
    bool Finished = false;
    QSet<int> Reported;
};

} // namespace

int RunConversion(const TCliOptions& AOptions)
{
    TCliRun run(AOptions);
    return run.Exec();
}

} // namespace trevalux::cli
