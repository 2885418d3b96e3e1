#include "engine/transcode/custom_ffmpeg.h"

#include <exception>

#include "engine/binding/library_loader.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/component/ffmpeg_thread.h"
#include "engine/transcode/transcode.h"

namespace trevalux {

TCustomFFmpeg::TCustomFFmpeg() = default;

TCustomFFmpeg::~TCustomFFmpeg()
{
    Shutdown();
    FreeTranscoderResources();
}

void TCustomFFmpeg::Reset()
{
    if (!LibrariesLoaded())
        return;
    TFFmpegOptionState::Reset();
    std::lock_guard<std::mutex> guard(StateMutex);
    Running = false;
    StopRequested = false;
    Finished = false;
    Terminated = false;
    ExceptionRaised = false;
    TerminateMessage.clear();
    TerminateScheduled = false;
    PauseRequested = false;
}

void TCustomFFmpeg::Log(int ALevel, const std::string& AText)
{
    if (LogCallback)
        LogCallback(*this, ALevel, AText);
}

// OpenInput, FindCodec and InputMediaTypes: engine/transcode/input_open.cpp.
// OpenOutput and the stream routines: engine/transcode/output_open.cpp.

TFFmpegThread* TCustomFFmpeg::Start(bool AThreaded, TConvertPriority APriority)
{
    const char* failure = nullptr;
    TFFmpegThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(StateMutex);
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
                ++Reachers;
            }
        }
    }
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

void TCustomFFmpeg::Run()
{
    Finished = false;
    // Each step runs whatever the one before did; the first failure is the
    // one reported. The task always ends through DoTerminate.
    RunStep([this] { Transcode(); });
    RunStep([this] { CloseOpenCodecs(); });
    RunStep([this] { FreeTranscoderResources(); });
    DoTerminate();
}

void TCustomFFmpeg::RunStep(const std::function<void()>& AStep)
{
    try {
        AStep();
    } catch (const std::exception& e) {
        if (!ExceptionRaised)
            ReportFailure(e.what());
    } catch (...) {
        if (!ExceptionRaised)
            ReportFailure("Unknown error");
    }
}

// Transcode: engine/transcode/transcode.cpp.

void TCustomFFmpeg::ReportFailure(const std::string& AMessage)
{
    Log(-1, AMessage);
    ExceptionRaised = true;
    TerminateMessage = AMessage;
}

void TCustomFFmpeg::RequestStop()
{
    StopRequested = true;
    ResumeWorker();
}

void TCustomFFmpeg::DoTerminate()
{
    {
        std::lock_guard<std::mutex> guard(StateMutex);
        if (Terminated)
            return;
        Running = false;
        Terminated = true;
        Thread = nullptr;
        PauseRequested = false;
    }
    StateChanged.notify_all();
    if (TerminateCallback)
        TerminateCallback(*this);
}

void TCustomFFmpeg::PausePoint()
{
    if (!PauseRequested.load())
        return;
    std::unique_lock<std::mutex> guard(StateMutex);
    const auto released = [this] { return !PauseRequested || StopRequested; };
    if (released())
        return;
    Held = true;
    StateChanged.wait(guard, released);
    Held = false;
}

bool TCustomFFmpeg::PauseWorker()
{
    std::lock_guard<std::mutex> guard(StateMutex);
    if (Thread && !PauseRequested)
        PauseRequested = true;
    return PauseRequested;
}

void TCustomFFmpeg::ResumeWorker()
{
    {
        std::lock_guard<std::mutex> guard(StateMutex);
        if (!PauseRequested)
            return;
        PauseRequested = false;
    }
    StateChanged.notify_all();
}

bool TCustomFFmpeg::ScheduleTermination()
{
    TDoTerminateThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(StateMutex);
        if (Running || Terminated || TerminateScheduled || ShuttingDown)
            return false;
        TerminateScheduled = true;
        ++Reachers;
        thread = new TDoTerminateThread(this, tpIdle);
    }
    thread->Resume();
    return true;
}

bool TCustomFFmpeg::HasThread() const
{
    std::lock_guard<std::mutex> guard(StateMutex);
    return Thread != nullptr;
}

void TCustomFFmpeg::ReleaseThread()
{
    // Notified under the lock: once Reachers reaches 0 the task may be freed
    // the moment this thread lets go of the lock.
    std::lock_guard<std::mutex> guard(StateMutex);
    --Reachers;
    StateChanged.notify_all();
}

void TCustomFFmpeg::Shutdown()
{
    {
        // From here on no start can hand the task to a new thread: a queue
        // that is still running may try while the task is being freed.
        std::lock_guard<std::mutex> guard(StateMutex);
        ShuttingDown = true;
    }
    RequestStop();
    std::unique_lock<std::mutex> guard(StateMutex);
    StateChanged.wait(guard, [this] { return Reachers == 0; });
}

void TCustomFFmpeg::FreeTranscoderResources()
{
    InputFileNames.clear();
    OutputFileNames.clear();
    if (!LibrariesLoaded())
        return;
    CloseOutputFiles(OutputFiles, InputFiles); // deletes outputs that stayed empty
    OutputStreamSetups.Clear(); // their encoder contexts, and pointers into the files freed next
    FreeOptionResources();
}

} // namespace trevalux
