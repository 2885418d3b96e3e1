// TConversionDriver: turns the checked rows of the file list into engine
// tasks, one at a time.
//
// Start (ButtonConvertClick) checks the list and the output folder, locks
// the front end's controls and starts the first checked row. Each row gets a
// task of its own in an emptied engine: the input record, an output file
// named after the input in the output folder, and an output record filled
// from the profile lists. The engine writes the output under a hidden name
// of its own (TPendingOutput); a row that ends "Done" or "Abort" moves it to
// its output name without replacing anything (the next "-N" when the name
// was taken meanwhile), a row that ends "Fail" removes it. The engine's progress and terminate events update
// the row; a 200 ms timer (TimerConvertAgain) starts the next checked row on
// its second tick after the engine went idle, until the last row has been
// handled and "All Conversions Completed" is shown. Stop asks the front end
// for confirmation (the task is paused meanwhile) and ends the run; the
// stopped row shows "Abort".
//
// With "Simultaneous conversions" above 1 (TAppOptions), up to that many
// checked rows convert at once: each gets its task in the same engine queue
// (StartTasks with that count, later rows joining it with StartAddedTasks as
// running ones end), the events are told apart by their task index, each row
// shows its own percent and frames, the progress bar the mean of the running
// rows and the status bar the run's total output size. A row that cannot be
// set up ends "Fail" at once and the next checked row takes its place; when
// the last has ended, the timer's next tick shows "All Conversions Completed"
// once. Stop asks once and stops every running row ("Abort"). A name another
// running row writes counts as taken when a row's output is named. The
// engine's threads per task come from TAppOptions::Threads at Start.
//
// Threads: everything here runs on the UI thread, the thread that creates
// the driver. The engine raises its events on worker threads while holding
// its lock; the handlers installed here copy the values and post them to the
// UI thread without waiting, so the UI thread's PauseAll and StopAll can
// never deadlock with them. The driver takes no lock of its own.
//
// Ownership: the engine, the list, the profile lists (or their controller),
// the options and the front end belong to the caller and must outlive the
// driver. The driver installs the engine's OnProgress and OnTerminate
// handlers and its main-thread scheduler; its destructor stops and clears
// the engine's tasks and removes them again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "engine/trevalux_engine.h"
#include "profiles/choice_list.h"
#include "shell/file_list_model.h"
#include "shell/output_naming.h"
#include "shell/profile_controller.h"
#include "shell/qt_scheduler.h"
#include "shell/settings_store.h"

namespace trevalux {

// Texts the driver shows or writes.
inline const QString kMsgAddFiles = QStringLiteral("Please Add Files To Convert!");
inline const QString kMsgSelectFolder = QStringLiteral("Please select an output folder!");
inline const QString kMsgAllCompleted = QStringLiteral("All Conversions Completed");
inline const QString kMsgStopConfirm = QStringLiteral("Stop all conversions?");
inline const QString kResultDone = QStringLiteral("Done");
inline const QString kResultFail = QStringLiteral("Fail");
inline const QString kResultAbort = QStringLiteral("Abort");

// "The output folder "<folder>"", a line feed and a carriage return, "does not
// exist or has been deleted!", again both, "Please choose a new output folder."
QString FolderMissingMessage(const QString& AFolder);

// What the driver needs from the window (or the command line) in front of it.
// Called on the UI thread only.
class TDriverFrontEnd {
public:
    virtual ~TDriverFrontEnd() = default;
    // A message box with caption "Information" and the information icon.
    // Two-line texts break lines with a line feed and a carriage return.
    virtual void ShowInformation(const QString& AText) = 0;
    // A message box with caption "Confirmation", Yes and No and the question
    // icon; true for Yes.
    virtual bool ConfirmStop(const QString& AText) = 0;
    // What the output folder button does (Start asks for a folder).
    virtual void BrowseForFolder() { }
    // Stops the preview player (Start and adding files do).
    virtual void StopPreview() { }
    // DisableControls / EnableControls: the front end's controls that change
    // a run's input. When enabling, the profile lists' Enabled flags say
    // which video lists an audio-only format keeps off.
    virtual void SetControlsEnabled(bool AEnabled) { (void)AEnabled; }
    // Progress bar position, 0 to 100 (a larger value shows as full).
    virtual void SetProgressBar(int APosition) { (void)APosition; }
    // The status bar's second panel ("File Size : 123 KBytes").
    virtual void SetStatusText(const QString& AText) { (void)AText; }
    // Brings row ARow into view.
    virtual void ScrollToRow(int ARow) { (void)ARow; }
};

class TConversionDriver : public QObject {
    Q_OBJECT

public:
    TConversionDriver(TFFmpegEngine& AEngine, TFileListModel& AList, TProfileLists& ALists,
        TAppOptions& AOptions, TDriverFrontEnd& AFrontEnd, QObject* AParent = nullptr);
    // The same on a profile controller's lists: the end of a run switches
    // the video lists through it, so its models follow.
    TConversionDriver(TFFmpegEngine& AEngine, TFileListModel& AList, TProfileController& AProfiles,
        TAppOptions& AOptions, TDriverFrontEnd& AFrontEnd, QObject* AParent = nullptr);
    ~TConversionDriver() override;
    TConversionDriver(const TConversionDriver&) = delete;
    TConversionDriver& operator=(const TConversionDriver&) = delete;

    enum class TStartResult {
        srStarted,
        srBusy, // files are being added, or a run is going on
        srEmptyList, // "Please Add Files To Convert!"
        srNoFolder, // "Please select an output folder!"
        srFolderMissing, // FolderMissingMessage
    };

    // Start (the "Start" button and the "Convert" menu item).
    TStartResult ButtonConvertClick();
    // Stop (both "Stop" buttons). While a task is being prepared or runs it
    // is paused and the front end asked; No resumes it and nothing else
    // happens.
    void ButtonStopConvertClick();

    // The row starter: walks to the next checked row (or the last row) and
    // sets up and starts its task.
    void StartNextItem();
    // One tick of TimerConvertAgain.
    void TimerConvertAgainTimer();
    // The engine's events, on the UI thread.
    void EngineProgress(int32_t AIndex, int32_t AFrameNumber, int32_t AFPS, int32_t ACurrentDuration,
        float AQuality, float ABitRate, int64_t ACurrentSize, int32_t ATotalOutputDuration);
    void EngineTerminate(int32_t AIndex, bool AFinished, bool AException, const QString& AMessage);

    // Adding files (the "Add File" button after its dialog): nothing while a
    // run goes on or files are being added; otherwise the engine's tasks and
    // every row's "Progress" are cleared and the files are probed with the
    // engine's own probe and added, on this thread.
    // Returns the number of rows added.
    int AddFiles(const QStringList& AFiles);
    // The steps around any adding routine: BeginAdding stops the preview,
    // refuses (false) while a run goes on or files are being added, and
    // otherwise clears the engine's tasks and every row's "Progress" and
    // sets the list's AddingFiles; EndAdding clears that flag again.
    bool BeginAdding();
    void EndAdding();
    // Whether the "Add File" button may open its dialog now.
    bool CanAddFiles() const;
    // "Remove File": nothing while files are being added or a run goes on.
    bool RemoveRow(int ARow);
    // "Clear All": nothing while files are being added or converting.
    bool ClearAll();

    // Run state, as the front end may show it.
    bool Converting() const { return FConverting; }
    bool StopConfirmed() const { return FStopConfirmed; }
    int CurrentIndex() const { return FCurrentIndex; }
    bool LastItem() const { return FLastItem; }
    // Rows converting at once in this run (set at Start).
    int Jobs() const { return FJobs; }
    // With more than one: the rows being converted now, in the order started.
    QList<int> RunningRows() const;
    bool QueueFinished() const { return FQueueFinished; }
    int TimerTicks() const { return FTimerTicks; }
    // From a successful Start until "All Conversions Completed" or Stop.
    bool RunActive() const { return FRunActive; }
    // The window's close query: refused, without a message, while a task is
    // being prepared or runs.
    bool CanClose() const { return !FConverting; }
    // The output folder button: does nothing while a task is being prepared
    // or runs.
    bool CanChooseFolder() const { return !FConverting; }
    QTimer& TimerConvertAgain() { return Timer; }

    // Waits until no task of the engine can report any more and handles the
    // events still on their way, so every row shows its final text. For a
    // caller that ends after RunFinished (the command line, tests).
    void FinishPendingEvents();

    // "name=value" lines appended to the extra option text of every input
    // and output record; the records' own fields are applied after them.
    std::string ExtraInputOptions;
    std::string ExtraOutputOptions;

signals:
    // Row ARow is about to be set up and converted.
    void RowStarted(int ARow);
    // Row ARow got its final "Progress" text ("Done", "Fail" or "Abort").
    void RowFinished(int ARow);
    // The run ended: "All Conversions Completed" was shown, or Stop ended
    // it. A stopped task's "Abort" may still be on its way (see
    // FinishPendingEvents).
    void RunFinished();

private:
    // A row's output while the engine writes it under its hidden name.
    struct TRowOutput {
        std::unique_ptr<TPendingOutput> File;
        TOutputName Name;
        // Stop was confirmed while it was written: it is kept ("Abort") even
        // when the row's end never arrives.
        bool Stopped = false;
    };
    // A row converting beside others.
    struct TRunningRow {
        int Row = -1;
        int32_t Task = -1; // its index in the engine's list, fixed for the run
        TRowOutput Output;
        int Position = 0; // of the progress bar
        int64_t Size = 0; // bytes written so far
    };

    // Names row ARow's output (AReserved counting as taken) into AOutput and
    // builds its task: the task's index; -1 when AddInput or SetOutput
    // failed, with the engine's reason in AReason and no task left for the
    // row. Any other error throws, with ATask holding the task already added
    // (or -1).
    int32_t BuildRowTask(
        int ARow, const QStringList& AReserved, TRowOutput& AOutput, int32_t& ATask, QString& AReason);
    // "All Conversions Completed": the end of a run that was not stopped.
    void CompleteRun();
    // The last row has ended: the timer's next tick would end the run, so
    // it is run as soon as the current event is handled instead of up to a
    // tick later (a short file would otherwise wait longer than it took).
    void TickSoon();
    // More than one at once: starts checked rows until that many run or no
    // checked row is left (then the queue is finished).
    void FillRunningRows();
    void StartRunningRow(int ARow);
    void RunningRowProgress(int32_t AIndex, int32_t AFrameNumber, int32_t ACurrentDuration,
        int64_t ACurrentSize, int32_t ATotalOutputDuration);
    void RunningRowTerminate(int32_t AIndex, bool AException, const QString& AMessage);
    std::vector<TRunningRow>::iterator FindRunningRow(int32_t ATask);
    // The bar and the status panel over the running rows.
    void ShowRunningProgress();
    void DisableControls();
    void EnableControls();
    // Marks the current row "Fail" with AReason and remembers that it failed.
    void FailCurrentRow(const QString& AReason);
    // After AddInput or SetOutput failed: the last row ends the run at once
    // with the final message; any other row leaves the next start to the
    // timer.
    void AfterFailedSetUp();
    // Starts the engine's task list, one task at a time; a failure there
    // only unlocks the controls. After the last row the queue is finished.
    void StartTasksStep();
    // Names the current row's output and builds its task. False when AddInput
    // or SetOutput failed (the row is already "Fail" and AfterFailedSetUp
    // ran); any other error marks the row "Fail" and still returns true, so
    // that the task list is started and the run goes on.
    bool PrepareCurrentRow();
    void EndRun();
    // A row's output, written under its hidden name, goes to its output name
    // (the row's "Output" follows a changed name). When it cannot be moved,
    // the row ends "Fail" with the reason. False then.
    bool PublishOutput(TRowOutput& AOutput, int ARow);
    // The engine's message with the hidden name replaced by the output name.
    static QString OutputMessage(const TRowOutput& AOutput, const QString& AMessage);
    // ClearTasks on the engine, after which the events of the cleared tasks
    // that are still on their way are dropped when they arrive: a new run,
    // a new row or a changed list must not take them for its own. An output
    // whose row end was dropped that way is kept, as "Abort" keeps it, when
    // its row was stopped, and removed otherwise.
    void ClearEngineTasks();

    TFFmpegEngine& Engine;
    TFileListModel& List;
    TProfileLists& Lists;
    TProfileController* Profiles = nullptr;
    TAppOptions& Options;
    TDriverFrontEnd& FrontEnd;
    TQtMainThreadScheduler Scheduler;
    QTimer Timer; // TimerConvertAgain

    bool FConverting = false;
    bool FStopConfirmed = false;
    int FCurrentIndex = -1;
    // The outputs of this run so far: overwriting never replaces one of them.
    QStringList FRunOutputs;
    bool FLastItem = false;
    bool FQueueFinished = false;
    int FTimerTicks = 0;
    bool FRunActive = false;
    // The driver itself marked the current row "Fail"; the termination of
    // its half-built task must not turn that into "Done".
    bool CurrentRowFailed = false;
    TOutputOptions OutputOptions; // reused for every row
    // The current row's output while the engine writes it (one at a time).
    TRowOutput Output;
    // More than one at once: the rows converting now, their output sizes so
    // far and those of the rows that ended.
    int FJobs = 1;
    std::vector<TRunningRow> Running;
    int64_t FinishedSize = 0;
    // The Stop question is open: no row starts meanwhile.
    bool Asking = false;
    // Advanced by ClearEngineTasks once the engine has no thread left that
    // could report; read by the event handlers on the worker threads.
    std::atomic<uint64_t> TaskGeneration {0};
};

} // namespace trevalux
