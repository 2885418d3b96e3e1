#include "engine/component/ffmpeg_engine.h"

#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/library_loader.h"
#include "engine/component/ffmpeg_task.h"
#include "engine/component/ffmpeg_thread.h"
#include "engine/log/thread_ident.h"

namespace trevalux {

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

constexpr int kMainThreadStartDelayMs = 100;
constexpr const char* kNotBound = "The media libraries are not loaded";

// The caller's record (may be null) becomes the task's copy ATaskCopy: an
// empty FileName is filled with AFileName first, in the caller's record too.
// True when there is a record to apply; without one the copy is reset.
template <typename TRecord>
bool TakeRecord(TRecord* AOptions, const std::string& AFileName, TRecord& ATaskCopy)
{
    if (!AOptions) {
        ATaskCopy.Reset();
        return false;
    }
    if (AOptions->FileName.empty())
        AOptions->FileName = AFileName;
    ATaskCopy = *AOptions;
    return true;
}

// Hands the heap's free pages back to the system before a conversion. The
// probe that AddInput runs (and the file list's probes) free their decoders
// on the calling thread, while the conversion allocates on its own threads,
// whose heaps glibc keeps apart: without this, a 720p probe's few megabytes
// stay resident beside the conversion for its whole run.
void ReleaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

TCustomFFmpegEngine::TCustomFFmpegEngine()
{
    RegisterLogSink(this);
}

TCustomFFmpegEngine::~TCustomFFmpegEngine()
{
    ReleaseTasks();
    Alive.reset();
    TGuard guard(Lock); // an event still being delivered finishes first
}

void TCustomFFmpegEngine::ReleaseTasks()
{
    // No more library lines; returns once none is being delivered here.
    UnregisterLogSink(this);
    {
        TGuard guard(Lock);
        PendingCount = 0;
        ++QueueGeneration;
        DeferredStarts.clear();
    }
    // Waits for every thread that can still reach a task (and so this
    // component).
    TaskList.Clear();
}

TFFmpegEngine::~TFFmpegEngine()
{
    ReleaseTasks();
}

bool TCustomFFmpegEngine::BindLibraries(const std::string& APath, bool AVersioned)
{
    if (!LoadLibraries(APath, AVersioned)) {
        LastErrorText = LibrariesError();
        return false;
    }
    ff::av_log_set_callback(&LibraryLogCallback);
    SetLibraryLogLevel(LogLevelToEngineLevel(LogLevel()));
    return true;
}

void TCustomFFmpegEngine::SetLogLevel(TLogLevel ALevel)
{
    Level = ALevel;
    SetLibraryLogLevel(LogLevelToEngineLevel(ALevel)); // nothing while not bound
}

void TCustomFFmpegEngine::SetProgressInterval(int32_t AMilliseconds)
{
    Interval = AMilliseconds <= 100 ? 100 : AMilliseconds;
}

const TOutputOptions& TCustomFFmpegEngine::TaskOutputOptions(int32_t AIndex) const
{
    return TaskList.Items(AIndex)->OutputOptions;
}

void TCustomFFmpegEngine::ClearTasks()
{
    {
        TGuard guard(Lock);
        PendingCount = 0; // nothing starts while the tasks go
        ++QueueGeneration;
        DeferredStarts.clear();
    }
    TaskList.Clear();
    LastErrorText.clear();
    TGuard guard(Lock);
    ThreadCount = 0;
}

void TCustomFFmpegEngine::ConnectTask(TFFmpeg& ATask)
{
    TFFmpeg* task = &ATask;
    ATask.LogCallback
        = [this, task](TCustomFFmpeg&, int ALevel, const std::string& AText) { DoLog(task, ALevel, AText); };
    ATask.ProgressCallback
        = [this, task](TCustomFFmpeg&, int32_t AFrameNumber, int32_t AFPS, int32_t ACurrentDuration,
              float AQuality, float ABitRate, int64_t ACurrentSize, int32_t ATotalOutputDuration) {
              DoProgress(task, AFrameNumber, AFPS, ACurrentDuration, AQuality, ABitRate, ACurrentSize,
                  ATotalOutputDuration);
          };
    ATask.TerminateCallback = [this, task](TFFmpeg&) { DoTerminate(task); };
    ATask.BeforeHookDispatch = [this, task](TCustomFFmpeg&, int64_t APTS, THookAction& AHookAction) {
        DoBeforeHook(task, APTS, AHookAction);
    };
    ATask.CustomHookDispatch
        = [this, task](TCustomFFmpeg&, TBitmap* ABitmap, int32_t AFrameNumber, int64_t APTS, bool& AUpdate,
              bool& AStopHook) { DoCustomHook(task, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook); };
}

int32_t TCustomFFmpegEngine::AddInput(const std::string& AFileName, TInputOptions* AOptions)
{
    if (!LibrariesLoaded()) {
        LastErrorText = kNotBound;
        return -1;
    }
    auto task = std::make_unique<TFFmpeg>();
    try {
        task->Reset();
        task->Options.SetVerbosity(LogLevelToEngineLevel(LogLevel()));
        if (TakeRecord(AOptions, AFileName, task->InputOptions))
            task->Options.ApplyInputOptions(task->InputOptions);
        if (!task->OpenInput(AFileName)) {
            LastErrorText = task->ErrorText;
            return -1;
        }
        ConnectTask(*task);
        return TaskList.Add(std::move(task));
    } catch (const std::exception& e) {
        LastErrorText = e.what();
        return -1;
    }
}

bool TCustomFFmpegEngine::SetOutput(int32_t AIndex, const std::string& AFileName, TOutputOptions* AOptions)
{
    TFFmpeg* task = TaskList.Items(AIndex);
    if (!LibrariesLoaded()) {
        LastErrorText = kNotBound;
        return false;
    }
    try {
        if (TakeRecord(AOptions, AFileName, task->OutputOptions))
            task->Options.ApplyOutputOptions(task->OutputOptions);
        if (!task->OpenOutput(AFileName)) {
            LastErrorText = task->ErrorText;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        LastErrorText = e.what();
        return false;
    }
}

void TCustomFFmpegEngine::DeleteTask(int32_t AIndex)
{
    TaskList.Delete(AIndex);
}

void TCustomFFmpegEngine::StartTasks(int32_t AThreadCount)
{
    ClearLogQueue();
    {
        TGuard guard(Lock);
        ++QueueGeneration;
        DeferredStarts.clear();
        NextTask = 0;
        FinishedCount = 0;
        ThreadCount = AThreadCount;
        QueueStopped = false;
        PendingCount = TaskList.Count();
        int32_t n = AThreadCount;
        while (PendingCount > 0) {
            StartNextTask();
            if (--n <= 0)
                break;
        }
    }
    RunDeferredStarts();
}

void TCustomFFmpegEngine::StartAddedTasks()
{
    TGuard guard(Lock);
    if (ThreadCount <= 0 || QueueStopped)
        return;
    // Every task before NextTask has been started; those after it are the
    // appended ones. Started minus terminated is what runs now.
    PendingCount = TaskList.Count() - NextTask;
    while (PendingCount > 0 && NextTask - FinishedCount < ThreadCount)
        StartNextTask();
}

void TCustomFFmpegEngine::StartNextTask()
{
    TGuard guard(Lock);
    if (PendingCount <= 0)
        return;
    --PendingCount;
    // Claimed before the start: a start that fails terminates the task at
    // once, and that termination starts the next task from in here.
    const int32_t index = NextTask++;
    if (ThreadCount <= 0)
        ScheduleStart(index);
    else
        StartTask(index);
}

void TCustomFFmpegEngine::ScheduleStart(int32_t AIndex)
{
    if (!Scheduler) {
        DeferredStarts.push_back(AIndex);
        return;
    }
    std::weak_ptr<int> alive = Alive;
    const uint64_t queue = QueueGeneration;
    Scheduler->SingleShot(kMainThreadStartDelayMs, [this, alive, queue, AIndex] {
        if (alive.expired())
            return;
        {
            TGuard guard(Lock);
            if (queue != QueueGeneration)
                return; // a one-shot of an earlier queue
        }
        StartTask(AIndex);
    });
}

void TCustomFFmpegEngine::RunDeferredStarts()
{
    // Without a scheduler the main-thread queue runs here, one task after
    // the other; a start requested by a termination waits for its turn.
    {
        TGuard guard(Lock);
        if (RunningDeferred)
            return;
        RunningDeferred = true;
    }
    for (;;) {
        int32_t index;
        {
            TGuard guard(Lock);
            if (DeferredStarts.empty()) {
                RunningDeferred = false;
                return;
            }
            index = DeferredStarts.front();
            DeferredStarts.erase(DeferredStarts.begin());
        }
        StartTask(index);
    }
}

void TCustomFFmpegEngine::StartTask(int32_t AIndex)
{
    TFFmpeg* task;
    bool threaded;
    {
        TGuard guard(Lock);
        if (AIndex < 0 || AIndex >= TaskList.Count())
            return; // the list changed since the start was scheduled
        task = TaskList.Items(AIndex);
        threaded = ThreadCount > 0;
    }
    ReleaseFreedMemory();
    task->ProgressInterval = static_cast<int64_t>(ProgressInterval()) * 1000;
    task->CodecThreads = CodecThreads();
    task->Pipelined = Pipelined();
    task->Options.SetVerbosity(LogLevelToEngineLevel(LogLevel()));
    if (!threaded) {
        // Runs the whole conversion before it returns; not under Lock.
        task->ThreadID = CurrentThreadID();
        task->Start(false, ThreadPriority());
        return;
    }
    TFFmpegThread* thread = task->Start(true, ThreadPriority());
    if (thread) {
        task->ThreadID = thread->ThreadID(); // before it runs, so its log lines find the task
        thread->Resume();
    } else {
        task->ThreadID = 0;
    }
}

void TCustomFFmpegEngine::StopAll()
{
    TGuard guard(Lock);
    PendingCount = 0;
    QueueStopped = true;
    for (int32_t i = 0; i < TaskList.Count(); ++i)
        TaskList.Items(i)->Stop();
}

void TCustomFFmpegEngine::PauseAll()
{
    TGuard guard(Lock);
    for (int32_t i = 0; i < TaskList.Count(); ++i)
        TaskList.Items(i)->Pause();
}

void TCustomFFmpegEngine::ResumeAll()
{
    TGuard guard(Lock);
    for (int32_t i = 0; i < TaskList.Count(); ++i)
        TaskList.Items(i)->Resume();
}

void TCustomFFmpegEngine::RouteLog(uint32_t AThreadID, int ALevel, const std::string& ALine)
{
    if (!OnLog)
        return;
    TGuard guard(Lock);
    DoLog(TaskList.FindByThreadID(AThreadID), ALevel, ALine);
}

void TCustomFFmpegEngine::DoBeforeHook(TFFmpeg* ATask, int64_t APTS, THookAction& AHookAction)
{
    if (OnBeforeHook)
        OnBeforeHook(ATask->Index, APTS, AHookAction);
}

void TCustomFFmpegEngine::DoCustomHook(
    TFFmpeg* ATask, TBitmap* ABitmap, int32_t AFrameNumber, int64_t APTS, bool& AUpdate, bool& AStopHook)
{
    if (OnCustomHook)
        OnCustomHook(ATask->Index, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

void TCustomFFmpegEngine::DoLog(TFFmpeg* ATask, int ALevel, const std::string& AText)
{
    if (!OnLog)
        return;
    TGuard guard(Lock);
    OnLog(ATask ? ATask->Index.load() : -1, EngineLevelToLogLevel(ALevel), AText);
}

void TCustomFFmpegEngine::DoProgress(TFFmpeg* ATask, int32_t AFrameNumber, int32_t AFPS,
    int32_t ACurrentDuration, float AQuality, float ABitRate, int64_t ACurrentSize,
    int32_t ATotalOutputDuration)
{
    if (!OnProgress)
        return;
    TGuard guard(Lock);
    OnProgress(ATask->Index, AFrameNumber, AFPS, ACurrentDuration, AQuality, ABitRate, ACurrentSize,
        ATotalOutputDuration);
}

void TCustomFFmpegEngine::DoTerminate(TFFmpeg* ATask)
{
    TGuard guard(Lock);
    if (OnTerminate)
        OnTerminate(ATask->Index, ATask->Finished, ATask->ExceptionRaised, ATask->TerminateMessage);
    ++FinishedCount;
    if (PendingCount > 0) {
        StartNextTask();
    } else if (TaskList.Count() <= FinishedCount) {
        if (OnTerminate)
            OnTerminate(-1, true, false, "");
        ClearLogQueue();
    }
}

} // namespace trevalux
