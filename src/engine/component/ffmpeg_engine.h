// The engine's public face: TFFmpegEngine keeps an ordered list of
// conversion tasks, builds each from one input and one output file with
// their option records, runs them one after another on the main thread or up
// to N at once on worker threads, and reports through five events.
//
// Typical use (main thread):
//   TFFmpegEngine engine;
//   engine.SetScheduler(&qt_scheduler);          // for StartTasks(0)
//   engine.OnTerminate = [](int32_t AIndex, bool AFinished, bool AException,
//                           const std::string& AMessage) { post to the UI };
//   if (!engine.BindLibraries(folder, true)) fail(engine.LastError());
//   int32_t i = engine.AddInput("in.avi", &input_options);
//   if (i < 0 || !engine.SetOutput(i, "out.mp4", &output_options)) fail(engine.LastError());
//   engine.StartTasks(1);
//
// Threads: every operation is called on the main thread. Events are raised
// on the thread that produces them and are not switched to the main thread:
// OnLog, OnProgress, OnBeforeHook, OnCustomHook and a task's OnTerminate on
// the thread that runs the task; OnTerminate of a task stopped before it ran
// on its terminate thread; OnLog of a library message on whatever thread the
// library used. A pipelined task (Pipelined) raises OnBeforeHook and
// OnCustomHook on its picture thread, and OnLog also from its picture and
// sound threads, with the task's index. OnLog, OnProgress and OnTerminate run under Lock, so they
// never overlap for one component; handlers must not wait for the main
// thread (post, never block), must not throw, and must not free tasks or the
// component. Assign the events while no task runs.
//
// After the last task of a queue has reported, OnTerminate follows once more
// with (-1, true, false, "").
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/engine_types.h"
#include "engine/component/task_list.h"
#include "engine/log/log_queue.h"
#include "engine/options/task_options.h"
#include "engine/probe/av_probe.h"

namespace trevalux {

class TFFmpeg;

// Runs actions on the main thread after a delay: the shell implements it with
// a one-shot timer, tests with a queue they fire by hand.
class TMainThreadScheduler {
public:
    virtual ~TMainThreadScheduler() = default;
    // Runs AAction once, on the main thread, about AMilliseconds from now.
    // May be called from any thread.
    virtual void SingleShot(int AMilliseconds, std::function<void()> AAction) = 0;
};

class TCustomFFmpegEngine : public TLogSink {
public:
    TCustomFFmpegEngine();
    ~TCustomFFmpegEngine() override;
    TCustomFFmpegEngine(const TCustomFFmpegEngine&) = delete;
    TCustomFFmpegEngine& operator=(const TCustomFFmpegEngine&) = delete;

    // Stored as is.
    std::string About;

    // Loads the media libraries from APath (then through the system search),
    // installs the log queue's callback and sets the libraries' log level
    // from LogLevel. False with LastError set when loading fails.
    bool BindLibraries(const std::string& APath, bool AVersioned);

    // Stops and frees every task, empties LastError, ThreadCount 0.
    void ClearTasks();

    // Creates a task for AFileName with the options of AOptions (may be
    // null; an empty FileName in it is set to AFileName) and opens the input.
    // The new task's index, or -1 with LastError set; no task is added then.
    int32_t AddInput(const std::string& AFileName, TInputOptions* AOptions);

    // Applies AOptions (may be null) to task AIndex and adds the output file
    // AFileName. False with LastError set; the task stays in the list.
    // Throws std::out_of_range for an invalid AIndex.
    bool SetOutput(int32_t AIndex, const std::string& AFileName, TOutputOptions* AOptions);

    // Stops and frees task AIndex; the tasks after it are renumbered.
    void DeleteTask(int32_t AIndex);

    // Starts the queue: with AThreadCount >= 1 up to that many tasks run at
    // once, each on a worker thread, and every termination starts the next
    // one; with AThreadCount <= 0 the tasks run one after another on the
    // main thread, each started by a 100 ms one-shot of the scheduler (or,
    // when none is set, before StartTasks returns).
    void StartTasks(int32_t AThreadCount);

    // Tasks appended to the list while a queue on worker threads goes on
    // (StartTasks with 1 or more) join it: in list order, each starts as soon
    // as fewer than ThreadCount tasks of the queue run, the rest as running
    // ones terminate. The queue's end is reported once all of its tasks,
    // these included, have reported; a task appended after that end starts a
    // new one. Nothing happens for a main-thread queue, after StopAll or
    // ClearTasks, or before any StartTasks.
    void StartAddedTasks();

    // Nothing further starts; running tasks are asked to stop, tasks that
    // never ran are terminated on terminate threads of their own.
    void StopAll();
    // Pause and resume the tasks on worker threads at their safe point.
    void PauseAll();
    void ResumeAll();

    // The text of the last failure of BindLibraries, AddInput or SetOutput.
    const std::string& LastError() const { return LastErrorText; }

    // The tasks themselves; their class (TFFmpeg) is the engine's own
    // (engine/component/ffmpeg_task.h).
    TFFmpegList& Tasks() { return TaskList; }
    const TFFmpegList& Tasks() const { return TaskList; }

    // The copy of the output record task AIndex keeps (what SetOutput
    // applied). Throws std::out_of_range for an invalid AIndex.
    const TOutputOptions& TaskOutputOptions(int32_t AIndex) const;

    // The media probe the component owns for its caller (main thread only);
    // the component itself does not use it.
    TAVProbe& Probe() { return MediaProbe; }

    // The main-thread scheduler for StartTasks(0); not owned. Set it while
    // no queue runs.
    void SetScheduler(TMainThreadScheduler* AScheduler) { Scheduler = AScheduler; }

    // Points ATask's log, progress and terminate callbacks at DoLog,
    // DoProgress and DoTerminate, and its hook dispatchers at DoBeforeHook
    // and DoCustomHook. AddInput does it for its tasks; a caller that adds
    // tasks to Tasks() itself does it before starting them.
    void ConnectTask(TFFmpeg& ATask);

    // Properties.
    TLogLevel LogLevel() const { return Level.load(); }
    void SetLogLevel(TLogLevel ALevel);
    int32_t ProgressInterval() const { return Interval.load(); } // milliseconds
    void SetProgressInterval(int32_t AMilliseconds); // 100 or less is stored as 100
    TConvertPriority ThreadPriority() const { return Priority.load(); }
    void SetThreadPriority(TConvertPriority APriority) { Priority = APriority; }
    // Threads the codecs of a task may use: 1 keeps every decoder and encoder
    // (libx264 aside) on the task's own thread, as the outputs have always
    // been made; 0 lets the libraries pick as many as help; N asks for N.
    // The decoders take them (a picture's time is then its own time stamp,
    // which gives the same outputs); the encoders keep one thread, libx264
    // aside, since the others' slice threads cost quality and, on two cores,
    // time. Read when a task starts.
    int32_t CodecThreads() const { return CodecThreadCount.load(); }
    void SetCodecThreads(int32_t AThreads) { CodecThreadCount = AThreads < 0 ? 0 : AThreads; }
    // When true, a task demuxes and decodes, works its pictures and works its
    // sound on threads of their own, joined by bounded queues; the packets
    // reach the muxer in the same order either way, so the outputs are the
    // same. Progress reports show what has reached the muxer. With a limit
    // ("t", "fs", "vframes" ...), several inputs or "vstats_file" a task
    // gains little or nothing from it. Read when a task starts.
    bool Pipelined() const { return PipelineOn.load(); }
    void SetPipelined(bool AOn) { PipelineOn = AOn; }
    static std::string Version() { return "2.0b"; }

    // Events.
    TBeforeHookEvent OnBeforeHook;
    TCustomHookEvent OnCustomHook;
    TLogEvent OnLog;
    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;

    // A finished library log line from thread AThreadID: reported with the
    // index of the task that runs on that thread, or -1.
    void RouteLog(uint32_t AThreadID, int ALevel, const std::string& ALine) override;

protected:
    // Called by the tasks through their callbacks, on the task's thread. The
    // hooks run without Lock; DoLog, DoProgress and DoTerminate under it.
    virtual void DoBeforeHook(TFFmpeg* ATask, int64_t APTS, THookAction& AHookAction);
    virtual void DoCustomHook(
        TFFmpeg* ATask, TBitmap* ABitmap, int32_t AFrameNumber, int64_t APTS, bool& AUpdate, bool& AStopHook);
    virtual void DoLog(TFFmpeg* ATask, int ALevel, const std::string& AText);
    virtual void DoProgress(TFFmpeg* ATask, int32_t AFrameNumber, int32_t AFPS, int32_t ACurrentDuration,
        float AQuality, float ABitRate, int64_t ACurrentSize, int32_t ATotalOutputDuration);
    virtual void DoTerminate(TFFmpeg* ATask);

    // Re-entrant; held while OnLog, OnProgress and OnTerminate run, while a
    // termination starts the next task, during StopAll, PauseAll, ResumeAll
    // and the queue's bookkeeping, and for changes to the task list.
    std::recursive_mutex Lock;

    // Queue state, under Lock.
    int32_t NextTask = -1; // index of the next task to start
    int32_t ThreadCount = 0; // argument of the last StartTasks
    int32_t FinishedCount = 0; // tasks terminated since the last StartTasks
    int32_t PendingCount = 0; // tasks not yet started since the last StartTasks
    bool QueueStopped = false; // StopAll since the last StartTasks

    // Stops taking library lines, then stops and frees every task, waiting
    // for their threads. The destructor of the most derived class calls it
    // first, so that no thread calls a virtual operation of an object that
    // is being destroyed. Idempotent.
    void ReleaseTasks();

private:
    void StartNextTask();
    void StartTask(int32_t AIndex);
    void ScheduleStart(int32_t AIndex);
    void RunDeferredStarts();

    TFFmpegList TaskList {&Lock};
    TAVProbe MediaProbe;
    std::string LastErrorText;
    std::atomic<TLogLevel> Level {llInfo};
    std::atomic<int32_t> Interval {500};
    std::atomic<TConvertPriority> Priority {tpNormal};
    std::atomic<int32_t> CodecThreadCount {1};
    std::atomic<bool> PipelineOn {false};
    TMainThreadScheduler* Scheduler = nullptr;
    // Starts waiting for StartTasks when no scheduler is set (under Lock).
    std::vector<int32_t> DeferredStarts;
    // Counts the queues, so that a one-shot of an earlier one does nothing.
    uint64_t QueueGeneration = 0;
    bool RunningDeferred = false;
    // Expires with the component, so that a late one-shot does nothing.
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
};

// The component as the application places it.
class TFFmpegEngine : public TCustomFFmpegEngine {
public:
    TFFmpegEngine() = default;
    ~TFFmpegEngine() override;
};

} // namespace trevalux
