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

namespace trevalux {

namespace {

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
    Engine.SetScheduler(&Scheduler);
    // Worker threads, under the engine's lock: copy and post, never wait.
    // Each event carries the task generation it was raised in, so that one
    // still queued when its tasks were cleared is dropped on arrival.
    Engine.OnProgress
        = [this](int32_t AIndex, int32_t AFrameNumber, int32_t AFPS, int32_t ACurrentDuration, float AQuality,
              float ABitRate, int64_t ACurrentSize, int32_t ATotalOutputDuration) {
              QMetaObject::invokeMethod(
                  this,
                  [=, this, generation = TaskGeneration.load()] {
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
    ClearEngineTasks();
    FCurrentIndex = -1;
    FRunOutputs.clear();
    StartNextItem();
    return TStartResult::srStarted;
}

void TConversionDriver::StartNextItem()
{
    Engine.StopAll();
    ClearEngineTasks();
    FrontEnd.SetProgressBar(0);
    FLastItem = false;
    FQueueFinished = false;
    CurrentRowFailed = false;
    ++FCurrentIndex;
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
    if (PrepareCurrentRow())
        StartTasksStep();
}

bool TConversionDriver::PrepareCurrentRow()
{
    const int row = FCurrentIndex;
    try {
        const QString source = List.Caption(row);
        const QString extension = QString::fromStdString(OutputExtension(Lists.CurrentFormatCode));
        QStringList inputs;
        inputs.reserve(List.Count());
        for (int i = 0; i < List.Count(); ++i)
            inputs.append(List.Caption(i));
        const TOutputName output
            = OutputFileName(source, Options.OutputFolder, extension, Options.Overwrite, inputs, FRunOutputs);
        FRunOutputs.append(output.Path);
        List.SetOutputFile(row, output.Path);
        List.SetResultNote(row, InputSparedNote(output));

        TInputOptions input_options;
        ResetInputOptions(input_options);
        input_options.FileName = ToEnginePath(source);
        input_options.StartTime = 0;
        AppendOptionLines(input_options.ExtOptions, ExtraInputOptions);
        const int32_t task = Engine.AddInput(input_options.FileName, &input_options);
        if (task < 0) {
            FailCurrentRow(QString::fromStdString(Engine.LastError()));
            AfterFailedSetUp();
            return false;
        }

        ResetOutputOptions(OutputOptions);
        OutputOptions.FrameRate = FrameRateText(Lists);
        const TTranslation translation = SetCodecOOP(Lists, OutputOptions);
        if (!translation.Ok())
            throw std::runtime_error(translation.Error);
        OutputOptions.AudioVolume = VolumeStep(Options.VolumePosition).Value;
        const TFileRow& info = List.Row(row);
        QString shape_size = info.Texts[fcVideoSize];
        double shape_aspect = info.DisplayAspect;
        ShapeAsConverted(info.QuarterTurn, ExtraInputOptions, shape_size, shape_aspect);
        if (const std::optional<QString> aspect
            = AspectRatioFor(Lists.ComboAspectRatio.ItemIndex(), shape_size, shape_aspect))
            OutputOptions.FrameAspectRatio = aspect->toStdString();
        if (const int32_t limit = RecordingTimeFor(info.Texts[fcDuration]); limit > 0)
            OutputOptions.RecordingTime = limit;
        AppendOptionLines(OutputOptions.ExtOptions, ExtraOutputOptions);

        Pending = std::make_unique<TPendingOutput>(output.Path);
        PendingName = output;
        PendingStopped = false;
        if (!Engine.SetOutput(task, ToEnginePath(Pending->TempPath()), &OutputOptions)) {
            FailCurrentRow(OutputMessage(QString::fromStdString(Engine.LastError())));
            Pending.reset();
            Engine.DeleteTask(task);
            AfterFailedSetUp();
            return false;
        }
    } catch (const std::exception& e) {
        FailCurrentRow(QString::fromUtf8(e.what()));
        Engine.StopAll();
        Pending.reset();
        FrontEnd.SetProgressBar(0);
        FTimerTicks = 0;
        FConverting = false;
    }
    return true;
}

void TConversionDriver::FailCurrentRow(const QString& AReason)
{
    CurrentRowFailed = true;
    List.SetText(FCurrentIndex, fcProgress, kResultFail);
    List.SetFailReason(FCurrentIndex, AReason);
    emit RowFinished(FCurrentIndex);
}

void TConversionDriver::AfterFailedSetUp()
{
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
    if (FConverting)
        return;
    if (FQueueFinished) {
        Timer.stop();
        ClearEngineTasks();
        FrontEnd.ShowInformation(kMsgAllCompleted);
        FrontEnd.SetProgressBar(0);
        EnableControls();
        FConverting = false;
        EndRun();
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
    (void)AIndex;
    (void)AFPS;
    (void)AQuality;
    (void)ABitRate;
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
    FConverting = false;
    const int row = FCurrentIndex;
    if (AIndex >= 0 && row >= 0 && row < List.Count() && !CurrentRowFailed) {
        if (AException) {
            List.SetText(row, fcProgress, kResultFail);
            List.SetFailReason(row, OutputMessage(AMessage));
            Pending.reset();
        } else if (PublishOutput(row)) {
            List.SetText(row, fcProgress, FStopConfirmed ? kResultAbort : kResultDone);
        }
        emit RowFinished(row);
    }
    if (FQueueFinished && AIndex < 0) {
        ClearEngineTasks();
        FrontEnd.SetProgressBar(0);
        FConverting = false;
    }
}

void TConversionDriver::ButtonStopConvertClick()
{
    if (FConverting) {
        Engine.PauseAll();
        if (!FrontEnd.ConfirmStop(kMsgStopConfirm)) {
            Engine.ResumeAll();
            return;
        }
        FStopConfirmed = true;
        PendingStopped = true;
    }
    FQueueFinished = true;
    Timer.stop();
    Engine.StopAll();
    FrontEnd.SetProgressBar(0);
    EnableControls();
    FConverting = false;
    if (FRunActive)
        EndRun();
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
    ++TaskGeneration;
    if (Pending && PendingStopped)
        PublishOutput(-1);
    Pending.reset();
}

bool TConversionDriver::PublishOutput(int ARow)
{
    if (!Pending)
        return true;
    const std::unique_ptr<TPendingOutput> pending = std::move(Pending);
    QStringList inputs;
    for (int i = 0; i < List.Count(); ++i)
        inputs.append(List.Caption(i));
    // Replacing was decided when the name was chosen; an input of the list
    // is never replaced, whatever appeared under the name since.
    const bool replace = Options.Overwrite && !PendingName.AvoidedInput && !PendingName.AvoidedEarlierOutput
        && std::none_of(inputs.begin(), inputs.end(),
            [this](const QString& AInput) { return SameExistingFile(PendingName.Path, AInput); });
    try {
        const QString path = pending->Publish(PendingName.Path, replace);
        if (!path.isEmpty() && path != PendingName.Path && ARow >= 0 && ARow < List.Count()) {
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

QString TConversionDriver::OutputMessage(const QString& AMessage) const
{
    if (!Pending)
        return AMessage;
    return QString(AMessage).replace(Pending->TempPath(), PendingName.Path);
}

void TConversionDriver::FinishPendingEvents()
{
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
    if (List.AddingFiles || FConverting || FRunActive)
        return false;
    ClearEngineTasks();
    List.Clear();
    return true;
}

} // namespace trevalux
