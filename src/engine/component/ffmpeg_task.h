// TFFmpeg, the task as the component keeps it in its TFFmpegList: the
// transcoder (TCustomFFmpeg, engine/transcode/custom_ffmpeg.h) with the
// task's life cycle around it.
//
// Life cycle: Created (Running and Terminated false) -> Start -> Running ->
// DoTerminate -> Terminated. A terminated task never starts again, and every
// task reports its end through the terminate callback exactly once.
//
// Threads: the task is configured on the main thread. Start runs it either
// at once on the calling thread, or hands back a TFFmpegThread (created
// suspended) that the caller resumes. RequestStop, Pause and Resume may come
// from any thread; the run notices them at its safe point (PausePoint, once
// per iteration of the main loop) and, for a stop, wherever it reads
// StopRequested. Callbacks run on the thread that runs the task; a pipelined
// run calls the log and hook callbacks from its path threads too (their
// identifiers in PathThreadIDs), and its paths stop with the run's thread.
//
// Ownership: whoever frees a task calls Shutdown first (TFFmpegList does):
// it waits until no thread can reach the task any more, so that the task is
// still whole while a run or a termination finishes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "engine/component/task_list.h"
#include "engine/options/task_options.h"
#include "engine/transcode/custom_ffmpeg.h"

namespace trevalux {

class TFFmpegThread;

class TFFmpeg : public TCustomFFmpeg {
public:
    using TTerminateCallback = std::function<void(TFFmpeg& ATask)>;

    TFFmpeg();
    ~TFFmpeg() override;

    // The transcoder's reset, then the life-cycle flags are cleared. Does
    // nothing while the media libraries are not bound.
    void Reset() override;

    // Position in the task list; -1 until added. Renumbered by the list
    // while hooks may read it on the task's thread (or its picture thread).
    std::atomic<int32_t> Index {-1};
    // The thread that runs the task (engine/log/thread_ident.h): 0 until it
    // starts, the main thread's when it runs there. Library log lines from
    // that thread are reported with this task's Index.
    std::atomic<uint32_t> ThreadID {0};
    // Copies of the records given to AddInput and SetOutput.
    TInputOptions InputOptions;
    TOutputOptions OutputOptions;

    // The component's hook dispatchers; the output record's hook settings
    // point BeforeHookCallback / CustomHookCallback at them.
    TBeforeHookCallback BeforeHookDispatch;
    TCustomHookCallback CustomHookDispatch;

    // Called once when the task has ended, on the thread that ended it.
    TTerminateCallback TerminateCallback;

    // Starts the task unless it is running or terminated. Checks first that
    // there is an output and an input file; a failed check is logged at
    // level -1, sets ExceptionRaised and TerminateMessage and terminates the
    // task. AThreaded false: runs the whole conversion before returning and
    // returns nullptr. AThreaded true: returns the worker thread, not yet
    // running; the caller reads its ThreadID and must Resume it (the thread
    // frees itself when it ends).
    TFFmpegThread* Start(bool AThreaded, TConvertPriority APriority);

    // The body of a start: Transcode, error report, CloseOpenCodecs,
    // FreeTranscoderResources, DoTerminate. Never throws.
    void Run();

    // Asks the run to stop at its next check; lets a paused task go on.
    void RequestStop();

    // A running task is asked to stop; a task that never ran is terminated
    // by a TDoTerminateThread of its own (idle priority), whose terminate
    // callback arrives on that thread; an ended task is left alone.
    void Stop();
    // Pauses the worker thread at its safe point (nothing for a task without
    // one); Resume lets it go on.
    void Pause();
    void Resume();

    // Ends the task: Running false, Terminated true, no thread any more, then
    // the terminate callback. Does nothing when the task has already ended.
    void DoTerminate();

    // Blocks while the task is paused (until it is resumed or asked to stop).
    void PausePoint() override;

    // RequestStop, then waits until no thread (worker or terminate thread)
    // can reach the task any more; the task never starts again afterwards.
    // Must not be called from such a thread.
    void Shutdown();

    // True while a worker thread runs this task.
    bool HasThread() const;
    bool Paused() const { return PauseRequested.load(); }
    // True while the run is held at its safe point.
    bool HeldAtPausePoint() const { return Held.load(); }

    // Life-cycle fields. The flags are read and written across threads.
    std::atomic<bool> Running {false}; // from a successful start until termination
    std::atomic<bool> Terminated {false}; // the task has ended; it never starts again
    bool ExceptionRaised = false; // a start check or the run failed
    std::string TerminateMessage; // the message of that failure

protected:
    void ConnectCustomHook() override;
    void ConnectBeforeHook() override;

private:
    friend class TEngineThread; // lets go of the task through ReleaseThread

    void ReportFailure(const std::string& AMessage);
    // One step of Run: a failure is reported when it is the run's first.
    void RunStep(const std::function<void()>& AStep);
    // Pauses or resumes the worker thread at its safe point. Pausing does
    // nothing for a task without a worker thread or one already paused.
    void PauseWorker();
    void ResumeWorker();
    // Creates the terminate thread of a task stopped before it ever ran;
    // false when the task runs, has ended, is already being terminated or is
    // being freed.
    bool ScheduleTermination();
    // A thread that held the task leaves it for good.
    void ReleaseThread();

    // Guards Thread, Reachers, TerminateScheduled, ShuttingDown and the
    // pause hand-over.
    mutable std::mutex StateMutex;
    std::condition_variable StateChanged;
    TFFmpegThread* Thread = nullptr; // the worker thread while it runs the task
    int Reachers = 0; // threads that may still touch the task
    bool TerminateScheduled = false; // a start check failed or a terminate thread was created
    bool ShuttingDown = false; // Shutdown was called: the task is about to be freed
    std::atomic<bool> PauseRequested {false};
    std::atomic<bool> Held {false};
};

} // namespace trevalux
