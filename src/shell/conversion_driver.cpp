/*
 * Runs a conversion of the file list's checked rows through the FFmpeg engine, either one row at a
 * time or FJobs rows at once. Engine callbacks come from worker threads and are queued onto this
 * object's thread, tagged with TaskGeneration. ClearEngineTasks raises that generation, so events
 * from cleared tasks are dropped. In single mode a 200 ms timer starts the next row once the
 * engine has reported the row's end. In parallel mode rows start from RunningRowTerminate as
 * others end, and the timer only refills rows or completes the run. Each row writes to a temporary
 * path held in a TRowOutput, and PublishOutput moves it to its chosen name. FRunActive spans the
 * whole run, while FConverting marks rows in progress.
 */
#include "shell/conversion_driver.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include "profiles/format_catalogue.h"
#include "profiles/output_translation.h"
#include "shell/conversion_rules.h"
#include "shell/file_adding.h"
#include "shell/output_naming.h"
#include "shell/parallel_rules.h"

namespace trevalux {

namespace {

// The timer counts ticks only after FConverting drops, and the next row starts on the second tick,
// roughly 200 to 400 ms later.
constexpr int kTimerInterval = 200; // milliseconds
// The next row starts on this many timer ticks after the engine went idle.
constexpr int kTicksBeforeNextRow = 2;

} // namespace

QString FolderMissingMessage(const QString& AFolder)
{
    return QStringLiteral("The output folder \"") + AFolder
        + QStringLiteral("\"\n\rdoes not exist or has been deleted!\n\rPlease choose a new output folder.");
}

TConversionDriver::TConversionDriver(TFFmpegEngine& AEngine, TFileListModel& AList, TProfileLists& ALists,
    TAppOptions& AOptions, TDriverFrontEnd& AFrontEnd, QObject* AParent)
    : QObject(AParent)
    , Engine(AEngine)
    , List(AList)
    , Lists(ALists)
    , Options(AOptions)
    , FrontEnd(AFrontEnd)
{
    Timer.setInterval(kTimerInterval);
    connect(&Timer, &QTimer::timeout, this, &TConversionDriver::TimerConvertAgainTimer);
    // The destructor resets the scheduler to nullptr, so the engine never keeps a pointer past
    // this object.
    Engine.SetScheduler(&Scheduler);
    // Worker threads, under the engine's lock: copy and post, never wait.
    // Each event carries the task generation it was raised in, so that one
    // still queued when its tasks were cleared is dropped on arrival.
    Engine.OnProgress
        = [this](int32_t AIndex, int32_t AFrameNumber, int32_t AFPS, int32_t ACurrentDuration, float AQuality,
              float ABitRate, int64_t ACurrentSize, int32_t ATotalOutputDuration) {
              // The lambda runs later on this object's thread. The generation is read when the
              // event is raised, not when it runs.
              QMetaObject::invokeMethod(
                  this,
                  [=, this, generation = TaskGeneration.load()] {
                      // For example, an event raised in generation 4 is dropped if
                      // ClearEngineTasks has since raised the generation to 5.
                      if (generation == TaskGeneration.load())
                          EngineProgress(AIndex, AFrameNumber, AFPS, ACurrentDuration, AQuality, ABitRate,
                              ACurrentSize, ATotalOutputDuration);
                  },
                  Qt::QueuedConnection);
          };
    Engine.OnTerminate
        = [this](int32_t AIndex, bool AFinished, bool AException, const std::string& AMessage) {
              QMetaObject::invokeMethod(
                  this,
                  [=, this, message = QString::fromStdString(AMessage), generation = TaskGeneration.load()] {
                      if (generation == TaskGeneration.load())
                          EngineTerminate(AIndex, AFinished, AException, message);
                  },
                  Qt::QueuedConnection);
          };
}

TConversionDriver::TConversionDriver(TFFmpegEngine& AEngine, TFileListModel& AList,
    TProfileController& AProfiles, TAppOptions& AOptions, TDriverFrontEnd& AFrontEnd, QObject* AParent)
    : TConversionDriver(AEngine, AList, AProfiles.MutableLists(), AOptions, AFrontEnd, AParent)
{
    // With Profiles set, EnableControls goes through the controller's ApplyIsAudio instead of
    // isAudio on the bare lists.
    Profiles = &AProfiles;
}

TConversionDriver::~TConversionDriver()
{
    // Once the tasks are gone no thread raises an event any more, and the
    // handlers can go.
    Timer.stop();
    Engine.StopAll();
    ClearEngineTasks();
    Engine.OnProgress = nullptr;
    Engine.OnTerminate = nullptr;
    Engine.SetScheduler(nullptr);
}

TConversionDriver::TStartResult TConversionDriver::ButtonConvertClick()
{
    FrontEnd.StopPreview();
    // Returns srBusy, srEmptyList, srNoFolder, srFolderMissing or srStarted. Progress and run
    // records are cleared before the empty-list check, so they are cleared even when the list is
    // empty.
    if (List.AddingFiles || FRunActive)
        return TStartResult::srBusy;
    List.ClearProgress();
    List.ClearRunRecords();
    if (List.Count() == 0) {
        FrontEnd.ShowInformation(kMsgAddFiles);
        return TStartResult::srEmptyList;
    }
    if (Options.OutputFolder.isEmpty()) {
        FrontEnd.ShowInformation(kMsgSelectFolder);
        FrontEnd.BrowseForFolder();
        return TStartResult::srNoFolder;
    }
    // Names are taken as given: a file or folder name may end in a blank.
    if (!QFileInfo(Options.OutputFolder).isDir()) {
        FrontEnd.ShowInformation(FolderMissingMessage(Options.OutputFolder));
        FrontEnd.BrowseForFolder();
        return TStartResult::srFolderMissing;
    }
    FConverting = true;
    FRunActive = true;
    Timer.start();
    FStopConfirmed = false;
    DisableControls();
    // Any tasks left from an earlier run are cleared before the index reset. FCurrentIndex = -1
    // makes the first advance land on row 0.
    ClearEngineTasks();
    FCurrentIndex = -1;
    // Names chosen in an earlier run no longer block names in this one.
    FRunOutputs.clear();
    const TThreadSettings threads = ThreadSettingsFor(Options.Threads);
    Engine.SetCodecThreads(threads.CodecThreads);
    Engine.SetPipelined(threads.Pipelined);
    FJobs = Options.SimultaneousConversions();
    // In parallel mode FinishedSize starts at zero because the status total adds it to the sizes
    // of the running rows.
    if (FJobs > 1) {
        FLastItem = false;
        FQueueFinished = false;
        FinishedSize = 0;
        FrontEnd.SetProgressBar(0);
        FillRunningRows();
    } else {
        StartNextItem();
    }
    return TStartResult::srStarted;
}

void TConversionDriver::StartNextItem()
{
    // Each row runs as a queue of its own, so the previous row's tasks are stopped and cleared
    // first.
    Engine.StopAll();
    ClearEngineTasks();
    FrontEnd.SetProgressBar(0);
    FLastItem = false;
    FQueueFinished = false;
    CurrentRowFailed = false;
    ++FCurrentIndex;
    // Skips unchecked rows but never moves past the last index. For example, with three rows where
    // rows 1 and 2 are unchecked, leaving row 0 stops at 2. FLastItem is then true, row 2 is
    // unchecked, and the branch below marks the queue finished so the timer completes the run.
    while (FCurrentIndex < List.Count() - 1 && !List.Checked(FCurrentIndex))
        ++FCurrentIndex;
    FLastItem = FCurrentIndex >= List.Count() - 1;
    if (FCurrentIndex >= List.Count() || !List.Checked(FCurrentIndex)) {
        // Only the last row can be unchecked here (or no row is left).
        FConverting = false;
        StartTasksStep();
        return;
    }
    emit RowStarted(FCurrentIndex);
    // PrepareCurrentRow returns false only when BuildRowTask reports a failure. After an exception
    // it returns true, so StartTasksStep still runs and can mark the queue finished on the last
    // row.
    if (PrepareCurrentRow())
        StartTasksStep();
}

bool TConversionDriver::PrepareCurrentRow()
{
    int32_t task = -1;
    try {
        QString reason;
        if (BuildRowTask(FCurrentIndex, {}, Output, task, reason) < 0) {
            // FailCurrentRow must come first: it sets CurrentRowFailed, which keeps
            // EngineTerminate from overwriting the row's result.
            FailCurrentRow(reason);
            AfterFailedSetUp();
            return false;
        }
    } catch (const std::exception& e) {
        FailCurrentRow(QString::fromUtf8(e.what()));
        Engine.StopAll();
        Output.File.reset();
        FrontEnd.SetProgressBar(0);
        // With FTimerTicks at zero and FConverting off, the timer moves on to the next row after
        // two ticks.
        FTimerTicks = 0;
        FConverting = false;
    }
    return true;
}

// Returns the engine task index, or -1 with AReason set. It throws when the translation fails, by
// which time ATask already holds the added input, so callers may need to delete that task. The
// output name avoids every input of the list, every name used in the run and AReserved.
int32_t TConversionDriver::BuildRowTask(
    int ARow, const QStringList& AReserved, TRowOutput& AOutput, int32_t& ATask, QString& AReason)
{
    ATask = -1;
    const QString source = List.Caption(ARow);
    const QString extension = QString::fromStdString(OutputExtension(Lists.CurrentFormatCode));
    QStringList inputs;
    inputs.reserve(List.Count());
    for (int i = 0; i < List.Count(); ++i)
        inputs.append(List.Caption(i));
    const TOutputName output = OutputFileName(
        source, Options.OutputFolder, extension, Options.Overwrite, inputs, FRunOutputs, AReserved);
    // The name is recorded before any step that can fail, so even a row that fails keeps its name
    // reserved for the rest of the run.
    FRunOutputs.append(output.Path);
    List.SetOutputFile(ARow, output.Path);
    List.SetResultNote(ARow, InputSparedNote(output));

    TInputOptions input_options;
    ResetInputOptions(input_options);
    input_options.FileName = ToEnginePath(source);
    input_options.StartTime = 0;
    AppendOptionLines(input_options.ExtOptions, ExtraInputOptions);
    ATask = Engine.AddInput(input_options.FileName, &input_options);
    if (ATask < 0) {
        AReason = QString::fromStdString(Engine.LastError());
        return -1;
    }

    // OutputOptions is reset for each row. The frame rate is stored before SetCodecOOP, which
    // reads the lists for the selected format.
    ResetOutputOptions(OutputOptions);
    OutputOptions.FrameRate = FrameRateText(Lists);
    const TTranslation translation = SetCodecOOP(Lists, OutputOptions);
    if (!translation.Ok())
        throw std::runtime_error(translation.Error);
    OutputOptions.AudioVolume = VolumeStep(Options.VolumePosition).Value;
    const TFileRow& info = List.Row(ARow);
    QString shape_size = info.Texts[fcVideoSize];
    double shape_aspect = info.DisplayAspect;
    // The row's size text and display aspect are adjusted for its quarter turns and the extra
    // input options before the aspect is chosen. FrameAspectRatio is set only when AspectRatioFor
    // returns a value.
    ShapeAsConverted(info.QuarterTurn, ExtraInputOptions, shape_size, shape_aspect);
    if (const std::optional<QString> aspect
        = AspectRatioFor(Lists.ComboAspectRatio.ItemIndex(), shape_size, shape_aspect))
        OutputOptions.FrameAspectRatio = aspect->toStdString();
    // A recording time is set only for a limit above zero.
    if (const int32_t limit = RecordingTimeFor(info.Texts[fcDuration]); limit > 0)
        OutputOptions.RecordingTime = limit;
    AppendOptionLines(OutputOptions.ExtOptions, ExtraOutputOptions);

    // The engine writes to the pending output's temporary path. The final name is applied only
    // when PublishOutput runs.
    AOutput.File = std::make_unique<TPendingOutput>(output.Path);
    AOutput.Name = output;
    AOutput.Stopped = false;
    if (!Engine.SetOutput(ATask, ToEnginePath(AOutput.File->TempPath()), &OutputOptions)) {
        // The message must be built before File.reset, because OutputMessage needs the temporary
        // path to replace it with the final name.
        AReason = OutputMessage(AOutput, QString::fromStdString(Engine.LastError()));
        AOutput.File.reset();
        Engine.DeleteTask(ATask);
        ATask = -1;
        return -1;
    }
    return ATask;
}

void TConversionDriver::FailCurrentRow(const QString& AReason)
{
    // EngineTerminate checks this flag so that a late terminate event cannot mark the row Done.
    CurrentRowFailed = true;
    List.SetText(FCurrentIndex, fcProgress, kResultFail);
    List.SetFailReason(FCurrentIndex, AReason);
    emit RowFinished(FCurrentIndex);
}

void TConversionDriver::AfterFailedSetUp()
{
    // On the last row the run ends here, since no further row can trigger CompleteRun. Otherwise
    // the timer starts the next row after two ticks.
    if (FLastItem) {
        Timer.stop();
        FrontEnd.ShowInformation(kMsgAllCompleted);
        Engine.StopAll();
        FrontEnd.SetProgressBar(0);
        EnableControls();
        FConverting = false;
        FQueueFinished = true;
        EndRun();
    } else {
        FTimerTicks = 0;
        FConverting = false;
    }
}

void TConversionDriver::StartTasksStep()
{
    try {
        // In single mode one task runs at a time. If starting throws, everything is stopped and
        // the controls come back.
        Engine.StartTasks(1);
    } catch (const std::exception&) {
        Engine.StopAll();
        EnableControls();
    }
    if (FLastItem)
        FQueueFinished = true;
}

void TConversionDriver::TimerConvertAgainTimer()
{
    // The parallel branch returns before the tick counting below, which belongs to single mode
    // only.
    if (FJobs > 1) {
        // Rows start as others end; this only ends the run, or starts rows
        // that could not start while the Stop question was open.
        if (Asking)
            return;
        if (!FQueueFinished)
            FillRunningRows();
        else if (Running.empty())
            CompleteRun();
        return;
    }
    // Nothing happens while a row is converting. The row's terminate event clears FConverting.
    if (FConverting)
        return;
    if (FQueueFinished) {
        CompleteRun();
        return;
    }
    if (++FTimerTicks < kTicksBeforeNextRow)
        return;
    FTimerTicks = 0;
    FConverting = true;
    StartNextItem();
}

void TConversionDriver::EngineProgress(int32_t AIndex, int32_t AFrameNumber, int32_t AFPS,
    int32_t ACurrentDuration, float AQuality, float ABitRate, int64_t ACurrentSize,
    int32_t ATotalOutputDuration)
{
    (void)AFPS;
    (void)AQuality;
    (void)ABitRate;
    if (FJobs > 1) {
        RunningRowProgress(AIndex, AFrameNumber, ACurrentDuration, ACurrentSize, ATotalOutputDuration);
        return;
    }
    // FCurrentIndex can be -1 or past the end when a stale event arrives, so the row is checked
    // before use.
    const int row = FCurrentIndex;
    if (row < 0 || row >= List.Count())
        return;
    FrontEnd.ScrollToRow(row);
    // Without a total the percentage means nothing; the row keeps its text.
    if (const std::optional<QString> progress = ProgressText(ACurrentDuration, ATotalOutputDuration))
        List.SetText(row, fcProgress, *progress);
    FrontEnd.SetStatusText(FileSizeText(ACurrentSize));
    List.SetText(row, fcFrames, FramesText(AFrameNumber));
    if (const std::optional<int> position = ProgressPosition(ACurrentDuration, ATotalOutputDuration))
        FrontEnd.SetProgressBar(*position);
}

void TConversionDriver::EngineTerminate(
    int32_t AIndex, bool AFinished, bool AException, const QString& AMessage)
{
    (void)AFinished;
    if (FJobs > 1) {
        RunningRowTerminate(AIndex, AException, AMessage);
        return;
    }
    // A terminate with a negative AIndex marks the end of the queue and only clears FConverting. A
    // row result is written only for a task's own end on a row that has not already failed at
    // set-up.
    FConverting = false;
    const int row = FCurrentIndex;
    if (AIndex >= 0 && row >= 0 && row < List.Count() && !CurrentRowFailed) {
        if (AException) {
            List.SetText(row, fcProgress, kResultFail);
            List.SetFailReason(row, OutputMessage(Output, AMessage));
            Output.File.reset();
        } else if (PublishOutput(Output, row)) {
            List.SetText(row, fcProgress, FStopConfirmed ? kResultAbort : kResultDone);
        }
        emit RowFinished(row);
    }
    // After the last row's queue ends, the tasks are cleared at once and TickSoon completes the
    // run without waiting for the next tick.
    if (FQueueFinished && AIndex < 0) {
        ClearEngineTasks();
        FrontEnd.SetProgressBar(0);
        FConverting = false;
        TickSoon();
    }
}

void TConversionDriver::TickSoon()
{
    // A run stopped or ended meanwhile has stopped the timer.
    QTimer::singleShot(0, this, [this] {
        if (Timer.isActive())
            TimerConvertAgainTimer();
    });
}

void TConversionDriver::ButtonStopConvertClick()
{
    if (FConverting) {
        // The engine is paused while the question is open. Asking keeps the timer and
        // FillRunningRows from starting rows in the meantime.
        Engine.PauseAll();
        Asking = true;
        const bool confirmed = FrontEnd.ConfirmStop(kMsgStopConfirm);
        Asking = false;
        if (!confirmed) {
            Engine.ResumeAll();
            return;
        }
        FStopConfirmed = true;
        // Marked outputs are published with what they hold, either by the row's terminate event,
        // which shows Abort, or by ClearEngineTasks if that comes first.
        Output.Stopped = true;
        for (TRunningRow& running : Running)
            running.Output.Stopped = true;
    }
    // When no row was converting, for example between rows in single mode, the run still ends
    // here.
    FQueueFinished = true;
    Timer.stop();
    Engine.StopAll();
    FrontEnd.SetProgressBar(0);
    EnableControls();
    FConverting = false;
    if (FRunActive)
        EndRun();
}

void TConversionDriver::CompleteRun()
{
    Timer.stop();
    ClearEngineTasks();
    FrontEnd.ShowInformation(kMsgAllCompleted);
    FrontEnd.SetProgressBar(0);
    EnableControls();
    FConverting = false;
    EndRun();
}

QList<int> TConversionDriver::RunningRows() const
{
    QList<int> rows;
    for (const TRunningRow& running : Running)
        rows.append(running.Row);
    return rows;
}

void TConversionDriver::FillRunningRows()
{
    if (!FRunActive)
        return;
    // Slots are filled until FJobs rows run. A row that fails at set-up is not added to Running,
    // so the loop moves on to the next checked row.
    while (FRunActive && !FQueueFinished && !Asking && static_cast<int>(Running.size()) < FJobs) {
        QList<bool> checked;
        checked.reserve(List.Count());
        for (int row = 0; row < List.Count(); ++row)
            checked.append(List.Checked(row));
        // The checked flags are collected again on each pass. FCurrentIndex advances to each
        // started row, so the next search continues from there.
        const int row = NextCheckedRow(checked, FCurrentIndex);
        if (row < 0) {
            // No checked row is left: the run ends once the running ones have.
            FCurrentIndex = List.Count() - 1;
            FLastItem = true;
            FQueueFinished = true;
            break;
        }
        FCurrentIndex = row;
        FLastItem = row == List.Count() - 1;
        StartRunningRow(row);
    }
    // In parallel mode FConverting means at least one row is running.
    FConverting = !Running.empty();
}

void TConversionDriver::StartRunningRow(int ARow)
{
    emit RowStarted(ARow);
    QStringList reserved;
    // The names of the running rows are reserved, so two rows converting at once never get the
    // same output name.
    for (const TRunningRow& running : Running)
        reserved.append(running.Output.Name.Path);
    // With no task left in the engine this row starts a queue of its own.
    const bool new_queue = Engine.Tasks().Count() == 0;
    TRunningRow running;
    running.Row = ARow;
    int32_t task = -1;
    QString reason;
    try {
        if (BuildRowTask(ARow, reserved, running.Output, task, reason) < 0) {
            List.SetText(ARow, fcProgress, kResultFail);
            List.SetFailReason(ARow, reason);
            emit RowFinished(ARow);
            return;
        }
    } catch (const std::exception& e) {
        // The task was added last, so no running task moves.
        if (task >= 0)
            Engine.DeleteTask(task);
        List.SetText(ARow, fcProgress, kResultFail);
        List.SetFailReason(ARow, QString::fromUtf8(e.what()));
        emit RowFinished(ARow);
        return;
    }
    running.Task = task;
    Running.push_back(std::move(running));
    try {
        // A new queue starts with FJobs slots; otherwise the task joins the running queue through
        // StartAddedTasks.
        if (new_queue)
            Engine.StartTasks(FJobs);
        else
            Engine.StartAddedTasks();
    } catch (const std::exception&) {
        Engine.StopAll();
        EnableControls();
    }
}

std::vector<TConversionDriver::TRunningRow>::iterator TConversionDriver::FindRunningRow(int32_t ATask)
{
    // Linear search by engine task index. An unknown index, or -1, gives Running.end().
    return std::find_if(Running.begin(), Running.end(),
        [ATask](const TRunningRow& ARunning) { return ARunning.Task == ATask; });
}

void TConversionDriver::RunningRowProgress(int32_t AIndex, int32_t AFrameNumber, int32_t ACurrentDuration,
    int64_t ACurrentSize, int32_t ATotalOutputDuration)
{
    const auto running = FindRunningRow(AIndex);
    if (running == Running.end() || running->Row >= List.Count())
        return;
    const int row = running->Row;
    FrontEnd.ScrollToRow(row);
    if (const std::optional<QString> progress = ProgressText(ACurrentDuration, ATotalOutputDuration))
        List.SetText(row, fcProgress, *progress);
    List.SetText(row, fcFrames, FramesText(AFrameNumber));
    if (const std::optional<int> position = ProgressPosition(ACurrentDuration, ATotalOutputDuration))
        running->Position = *position;
    running->Size = ACurrentSize;
    ShowRunningProgress();
}

void TConversionDriver::ShowRunningProgress()
{
    std::vector<int> positions;
    // FinishedSize comes first so the bytes of rows that have ended stay in the status total.
    std::vector<int64_t> sizes {FinishedSize};
    for (const TRunningRow& running : Running) {
        positions.push_back(running.Position);
        sizes.push_back(running.Size);
    }
    FrontEnd.SetStatusText(TotalSizeText(sizes));
    FrontEnd.SetProgressBar(MeanProgressPosition(positions));
}

void TConversionDriver::RunningRowTerminate(int32_t AIndex, bool AException, const QString& AMessage)
{
    // The queue's end (-1) comes whenever no task is left running, which can
    // happen more than once in a run: the rows' own ends drive it.
    const auto running = FindRunningRow(AIndex);
    if (running == Running.end())
        return;
    // The row is copied because the iterator is invalid once the entry is erased below.
    const int row = running->Row;
    if (row < List.Count()) {
        if (AException) {
            List.SetText(row, fcProgress, kResultFail);
            List.SetFailReason(row, OutputMessage(running->Output, AMessage));
            running->Output.File.reset();
        } else if (PublishOutput(running->Output, row)) {
            List.SetText(row, fcProgress, FStopConfirmed ? kResultAbort : kResultDone);
        }
    }
    // The row's last size is moved into FinishedSize before the entry is removed, so the status
    // total does not shrink.
    FinishedSize += running->Size;
    Running.erase(running);
    if (row < List.Count())
        emit RowFinished(row);
    if (Running.empty())
        ClearEngineTasks(); // no task runs: the next row starts a new queue
    if (FRunActive) {
        FillRunningRows();
        ShowRunningProgress();
        // When nothing is left to start and nothing runs, TickSoon lets the timer call CompleteRun
        // right away.
        if (FQueueFinished && Running.empty())
            TickSoon();
    }
}

void TConversionDriver::EndRun()
{
    FRunActive = false;
    emit RunFinished();
}

void TConversionDriver::DisableControls()
{
    FrontEnd.SetControlsEnabled(false);
}

void TConversionDriver::EnableControls()
{
    // The video lists of an audio-only format stay off.
    if (Profiles)
        Profiles->ApplyIsAudio();
    else
        isAudio(Lists);
    FrontEnd.SetControlsEnabled(true);
}

void TConversionDriver::ClearEngineTasks()
{
    Engine.ClearTasks(); // returns when every task's thread has ended
    // The generation is raised after every thread has ended, so any event still queued from those
    // tasks is dropped when it arrives.
    ++TaskGeneration;
    // Stopped outputs are published without a row (-1), so the list is not touched. Outputs not
    // marked stopped are released without being published.
    if (Output.File && Output.Stopped)
        PublishOutput(Output, -1);
    Output.File.reset();
    for (TRunningRow& running : Running) {
        if (running.Output.File && running.Output.Stopped)
            PublishOutput(running.Output, -1);
    }
    Running.clear();
}

bool TConversionDriver::PublishOutput(TRowOutput& AOutput, int ARow)
{
    // No file means nothing is pending, for example after a publish or a failure. This counts as
    // success.
    if (!AOutput.File)
        return true;
    // The file is moved out first, so the same output can never be published twice.
    const std::unique_ptr<TPendingOutput> pending = std::move(AOutput.File);
    const TOutputName& name = AOutput.Name;
    QStringList inputs;
    for (int i = 0; i < List.Count(); ++i)
        inputs.append(List.Caption(i));
    // Replacing was decided when the name was chosen; an input of the list
    // is never replaced, whatever appeared under the name since.
    const bool replace = Options.Overwrite && !name.Avoided()
        && std::none_of(inputs.begin(), inputs.end(),
            [&name](const QString& AInput) { return SameExistingFile(name.Path, AInput); });
    try {
        const QString path = pending->Publish(name.Path, replace);
        // Publish can place the file under a different path. That path then goes into the row and
        // into the run's used names.
        if (!path.isEmpty() && path != name.Path && ARow >= 0 && ARow < List.Count()) {
            List.SetOutputFile(ARow, path);
            FRunOutputs.append(path);
        }
        return true;
    } catch (const std::exception& e) {
        if (ARow >= 0 && ARow < List.Count()) {
            List.SetText(ARow, fcProgress, kResultFail);
            List.SetFailReason(ARow, QString::fromUtf8(e.what()));
        }
        return false;
    }
}

QString TConversionDriver::OutputMessage(const TRowOutput& AOutput, const QString& AMessage)
{
    if (!AOutput.File)
        return AMessage;
    // Engine errors name the temporary path. Replacing it shows the user the final name, for
    // example a message about the temp file then mentions the chosen output path.
    return QString(AMessage).replace(AOutput.File->TempPath(), AOutput.Name.Path);
}

void TConversionDriver::FinishPendingEvents()
{
    // No generation is raised here, so events already queued are still delivered by
    // sendPostedEvents.
    Engine.ClearTasks(); // waits for every thread that can still report
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool TConversionDriver::CanAddFiles() const
{
    return !FConverting && !FRunActive && !List.AddingFiles;
}

bool TConversionDriver::BeginAdding()
{
    FrontEnd.StopPreview();
    if (!CanAddFiles())
        return false;
    // Tasks and progress left from the last run are cleared before rows are added.
    ClearEngineTasks();
    List.ClearProgress();
    List.AddingFiles = true;
    return true;
}

void TConversionDriver::EndAdding()
{
    List.AddingFiles = false;
}

int TConversionDriver::AddFiles(const QStringList& AFiles)
{
    if (!BeginAdding())
        return 0;
    // The callback scrolls to each new row and handles pending events. AddingFiles blocks
    // converting, removing and clearing until EndAdding runs.
    const int added = AddFilesToList(
        List, Engine.Probe(), AFiles, QString::fromStdString(Lists.CurrentFormatCode), [this](int ARow) {
            FrontEnd.ScrollToRow(ARow);
            QCoreApplication::processEvents();
        });
    EndAdding();
    return added;
}

bool TConversionDriver::RemoveRow(int ARow)
{
    if (List.AddingFiles || FRunActive)
        return false;
    List.RemoveRow(ARow);
    return true;
}

bool TConversionDriver::ClearAll()
{
    // ClearAll also refuses while a row converts, and clears the engine's tasks before it empties
    // the list.
    if (List.AddingFiles || FConverting || FRunActive)
        return false;
    ClearEngineTasks();
    List.Clear();
    return true;
}

} // namespace trevalux
