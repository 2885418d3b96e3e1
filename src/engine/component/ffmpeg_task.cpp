/*
 * Gives each transcoder task its life cycle: Start checks the files, then either calls Run on the
 * calling thread or hands back a suspended worker thread, and every run ends in DoTerminate, which
 * reports once through TerminateCallback. StateMutex and StateChanged tie the threads together:
 * they guard the flags, carry the pause hand-over in PausePoint, and let Shutdown wait until
 * Reachers (the worker and terminate threads still holding the task) falls to 0. TFFmpegList owns
 * the tasks, calls Shutdown before it frees any, and frees them outside its guard.
 */
#include "engine/component/ffmpeg_task.h"

#include <exception>
#include <stdexcept>

#include "engine/binding/library_loader.h"
#include "engine/common/text_format.h"
#include "engine/component/ffmpeg_thread.h"

namespace trevalux {

TFFmpeg::TFFmpeg() = default;

TFFmpeg::~TFFmpeg()
{
    // Before the members go: a run may still use them.
    Shutdown();
}

void TFFmpeg::Reset()
{
    // Without bound libraries the transcoder's reset is skipped and the life-cycle flags keep
    // their values.
    if (!LibrariesLoaded())
        return;
    TCustomFFmpeg::Reset();
    std::lock_guard<std::mutex> guard(StateMutex);
    Running = false;
    Terminated = false;
    ExceptionRaised = false;
    TerminateMessage.clear();
    TerminateScheduled = false;
    PauseRequested = false;
}

TFFmpegThread* TFFmpeg::Start(bool AThreaded, TConvertPriority APriority)
{
    const char* failure = nullptr;
    TFFmpegThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(StateMutex);
        // A start while the task runs, after it terminated, after a failed check or during
        // Shutdown returns nullptr and changes nothing.
        if (Running || Terminated || TerminateScheduled || ShuttingDown)
            return nullptr;
        if (OutputFileNames.empty())
            failure = "Must supply at least one output file";
        else if (InputFileNames.empty())
            failure = "Must supply at least one input file";
        if (failure) {
            TerminateScheduled = true; // this start terminates the task; a stop must not do it again
        } else {
            Running = true;
            StopRequested = false;
            Finished = false;
            Terminated = false;
            PauseRequested = false;
            if (AThreaded) {
                thread = new TFFmpegThread(this, APriority);
                Thread = thread;
                // Counted under the lock before the caller can resume the thread, so a later
                // Shutdown waits for it; the thread's ReleaseThread gives the count back.
                ++Reachers;
            }
        }
    }
    // The failure path runs outside StateMutex, because DoTerminate locks it again.
    if (failure) {
        FreeTranscoderResources();
        ReportFailure(failure);
        DoTerminate();
        return nullptr;
    }
    if (!AThreaded)
        Run();
    return thread;
}

void TFFmpeg::Run()
{
    Finished = false;
    // Each step runs whatever the one before did; the first failure is the
    // one reported. The task always ends through DoTerminate.
    RunStep([this] { Transcode(); });
    RunStep([this] { CloseOpenCodecs(); });
    RunStep([this] { FreeTranscoderResources(); });
    DoTerminate();
}

void TFFmpeg::RunStep(const std::function<void()>& AStep)
{
    try {
        AStep();
    } catch (const std::exception& e) {
        // ExceptionRaised keeps the first failure: a Transcode error followed by a close error
        // reports only the Transcode one.
        if (!ExceptionRaised)
            ReportFailure(e.what());
    } catch (...) {
        if (!ExceptionRaised)
            ReportFailure("Unknown error");
    }
}

void TFFmpeg::ReportFailure(const std::string& AMessage)
{
    Log(-1, AMessage);
    ExceptionRaised = true;
    TerminateMessage = AMessage;
}

void TFFmpeg::RequestStop()
{
    StopRequested = true;
    // ResumeWorker clears PauseRequested, so a run held in PausePoint sees its wait condition turn
    // true and goes on to notice the stop.
    ResumeWorker();
}

void TFFmpeg::DoTerminate()
{
    {
        std::lock_guard<std::mutex> guard(StateMutex);
        // Only the first caller gets past this check, so the callback runs once even if
        // DoTerminate is reached twice.
        if (Terminated)
            return;
        Running = false;
        Terminated = true;
        Thread = nullptr;
        PauseRequested = false;
    }
    StateChanged.notify_all();
    // The callback is called outside StateMutex, so it may call locked members such as HasThread
    // without deadlocking on the non-recursive mutex.
    if (TerminateCallback)
        TerminateCallback(*this);
}

void TFFmpeg::PausePoint()
{
    // This lock-free test keeps the unpaused case, met once per loop iteration, free of locking.
    if (!PauseRequested.load())
        return;
    std::unique_lock<std::mutex> guard(StateMutex);
    const auto released = [this] { return !PauseRequested || StopRequested; };
    // The flags are checked again under the lock, because a resume or stop between the two checks
    // would otherwise leave the run waiting for a notify that never comes.
    if (released())
        return;
    Held = true;
    StateChanged.wait(guard, released);
    Held = false;
}

void TFFmpeg::PauseWorker()
{
    std::lock_guard<std::mutex> guard(StateMutex);
    // Only a run on a worker thread is paused; Thread is set from a threaded Start until
    // DoTerminate.
    if (Thread && !PauseRequested)
        PauseRequested = true;
}

void TFFmpeg::ResumeWorker()
{
    {
        std::lock_guard<std::mutex> guard(StateMutex);
        if (!PauseRequested)
            return;
        PauseRequested = false;
    }
    StateChanged.notify_all();
}

bool TFFmpeg::ScheduleTermination()
{
    TDoTerminateThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(StateMutex);
        if (Running || Terminated || TerminateScheduled || ShuttingDown)
            return false;
        TerminateScheduled = true;
        // The thread is counted and created under the lock so Shutdown cannot miss it; it is
        // resumed after the lock is released, and it frees itself.
        ++Reachers;
        thread = new TDoTerminateThread(this, tpIdle);
    }
    thread->Resume();
    return true;
}

bool TFFmpeg::HasThread() const
{
    std::lock_guard<std::mutex> guard(StateMutex);
    return Thread != nullptr;
}

void TFFmpeg::ReleaseThread()
{
    // Notified under the lock: once Reachers reaches 0 the task may be freed
    // the moment this thread lets go of the lock.
    std::lock_guard<std::mutex> guard(StateMutex);
    --Reachers;
    StateChanged.notify_all();
}

void TFFmpeg::Shutdown()
{
    {
        // From here on no start can hand the task to a new thread: a queue
        // that is still running may try while the task is being freed.
        std::lock_guard<std::mutex> guard(StateMutex);
        ShuttingDown = true;
    }
    RequestStop();
    std::unique_lock<std::mutex> guard(StateMutex);
    // This waits only for worker and terminate threads; ShuttingDown, set above, keeps any new one
    // from being counted.
    StateChanged.wait(guard, [this] { return Reachers == 0; });
}

void TFFmpeg::Stop()
{
    // Running is read without StateMutex: if the task starts after this test, ScheduleTermination
    // refuses, and the second Running test turns the stop into a request.
    if (Running) {
        RequestStop();
        return;
    }
    // Started in between: then it is running and is asked to stop instead.
    if (!ScheduleTermination() && Running)
        RequestStop();
}

void TFFmpeg::Pause()
{
    PauseWorker();
}

void TFFmpeg::Resume()
{
    ResumeWorker();
}

void TFFmpeg::ConnectCustomHook()
{
    CustomHookCallback = CustomHookDispatch;
}

void TFFmpeg::ConnectBeforeHook()
{
    BeforeHookCallback = BeforeHookDispatch;
}

TFFmpegList::TFFmpegList(std::recursive_mutex* AGuard)
    : Guard(AGuard)
{
}

TFFmpegList::~TFFmpegList()
{
    Clear();
}

TFFmpeg* TFFmpegList::Items(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw std::out_of_range(Fmt("List index out of bounds (%d)", AIndex));
    return Tasks[static_cast<size_t>(AIndex)].get();
}

int32_t TFFmpegList::Count() const
{
    return static_cast<int32_t>(Tasks.size());
}

int32_t TFFmpegList::Add(std::unique_ptr<TFFmpeg> ATask)
{
    std::unique_lock<std::recursive_mutex> guard;
    if (Guard)
        guard = std::unique_lock<std::recursive_mutex>(*Guard);
    // The new index is the old count, so the first task gets 0.
    ATask->Index = Count();
    Tasks.push_back(std::move(ATask));
    return Tasks.back()->Index;
}

void TFFmpegList::Clear()
{
    // Stop everything first: a terminating task may still look at the list.
    for (auto& task : Tasks)
        task->Shutdown();
    std::vector<std::unique_ptr<TFFmpeg>> gone;
    {
        std::unique_lock<std::recursive_mutex> guard;
        if (Guard)
            guard = std::unique_lock<std::recursive_mutex>(*Guard);
        gone.swap(Tasks);
    }
    // The tasks are destroyed after the guard is released; their destructors call Shutdown again,
    // which finds no thread left to wait for.
    gone.clear();
}

void TFFmpegList::Delete(int32_t AIndex)
{
    // Items throws for a bad index before anything is stopped.
    Items(AIndex)->Shutdown();
    std::unique_ptr<TFFmpeg> gone;
    {
        std::unique_lock<std::recursive_mutex> guard;
        if (Guard)
            guard = std::unique_lock<std::recursive_mutex>(*Guard);
        auto pos = Tasks.begin() + AIndex;
        gone = std::move(*pos);
        Tasks.erase(pos);
        // Deleting task 1 of tasks 0, 1 and 2 makes the old task 2 index 1.
        for (size_t i = static_cast<size_t>(AIndex); i < Tasks.size(); ++i)
            Tasks[i]->Index = static_cast<int32_t>(i);
    }
}

TFFmpeg* TFFmpegList::FindByThreadID(uint32_t AThreadID) const
{
    for (const auto& task : Tasks) {
        // Tasks run one after another on the main thread share its ID; skipping terminated ones
        // sends a line to the task still going.
        if ((task->ThreadID == AThreadID || task->IsPathThread(AThreadID)) && !task->Terminated)
            return task.get();
    }
    return nullptr;
}

} // namespace trevalux
