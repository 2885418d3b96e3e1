// TCustomFFmpeg: one conversion task. It holds the option state it derives
// from, the life-cycle fields the component drives, the five callbacks
// through which it reports, and the seams the transcoder fills: the opening
// of inputs and outputs (OpenInput, OpenOutput) and the run itself
// (Transcode, CloseOpenCodecs).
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
// StopRequested. Callbacks run on the thread that runs the task.
//
// Ownership: whoever frees a task calls Shutdown first (TFFmpegList does):
// it waits until no thread can reach the task any more, so that the most
// derived part is still alive while a run or a termination finishes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/engine_types.h"
#include "engine/options/option_state.h"
#include "engine/transcode/output_streams.h"

namespace trevalux {

class TFFmpegThread;

class TCustomFFmpeg : public TFFmpegOptionState {
public:
    // The task's callbacks; each is optional and called only when assigned.
    using TLogCallback = std::function<void(TCustomFFmpeg& ATask, int ALevel, const std::string& AText)>;
    using TProgressCallback = std::function<void(TCustomFFmpeg& ATask, int32_t AFrameNumber, int32_t AFPS,
        int32_t ACurrentDuration, float AQuality, float ABitRate, int64_t ACurrentSize,
        int32_t ATotalOutputDuration)>;
    using TTerminateCallback = std::function<void(TCustomFFmpeg& ATask)>;
    using TBeforeHookCallback
        = std::function<void(TCustomFFmpeg& ATask, int64_t APTS, THookAction& AHookAction)>;
    using TCustomHookCallback = std::function<void(TCustomFFmpeg& ATask, TBitmap* ABitmap,
        int32_t AFrameNumber, int64_t APTS, bool& AUpdate, bool& AStopHook)>;

    TCustomFFmpeg();
    ~TCustomFFmpeg() override;

    // The option reset, then the life-cycle flags are cleared. Does nothing
    // while the media libraries are not bound.
    void Reset() override;

    // Passes AText to the log callback when one is assigned.
    void Log(int ALevel, const std::string& AText) override;

    // Opens one more input or output file and records its name in
    // InputFileNames / OutputFileNames. False with ErrorText set on failure.
    virtual bool OpenInput(const std::string& AFileName);
    virtual bool OpenOutput(const std::string& AFileName);

    // A codec by name (input_open.cpp). An empty name gives AV_CODEC_ID_NONE
    // and true; otherwise false with ErrorText "Unknown %s '%s'" or
    // "Invalid %s type '%s'" ("encoder" or "decoder", the name).
    bool FindCodec(const std::string& AName, AVMediaType AType, bool AEncoder, AVCodecID& AId);
    // Which codec types the opened inputs hold. Throws FFMpegException
    // "invalid codec_type of input file" for a type out of range.
    void InputMediaTypes(bool& AHasVideo, bool& AHasAudio, bool& AHasSubtitle) const;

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

    // Ends the task: Running false, Terminated true, no thread any more, then
    // the terminate callback. Does nothing when the task has already ended.
    void DoTerminate();

    // The safe point of the run: blocks while the task is paused (until it is
    // resumed or asked to stop). The main loop calls it once per iteration.
    void PausePoint();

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
    std::atomic<bool> StopRequested {false}; // read by the main loop, which then ends the run
    std::atomic<bool> Finished {false}; // the run reached its normal end without a stop request
    std::atomic<bool> Terminated {false}; // the task has ended; it never starts again
    bool ExceptionRaised = false; // a start check or the run failed
    std::string TerminateMessage; // the message of that failure
    std::string ErrorText; // the last failure while opening an input or output
    int64_t ProgressInterval = 500000; // microseconds between two progress reports

    // The names of the files opened so far, in order (the start checks count them).
    std::vector<std::string> InputFileNames;
    std::vector<std::string> OutputFileNames;

    // What output creation decided for each output stream (encoder context,
    // stream copy, quality), kept until the run opens the encoders.
    TOutputStreamSetups OutputStreamSetups;

    // The callbacks (log, progress, terminate, before-hook, custom-hook).
    TLogCallback LogCallback;
    TProgressCallback ProgressCallback;
    TTerminateCallback TerminateCallback;
    TBeforeHookCallback BeforeHookCallback;
    TCustomHookCallback CustomHookCallback;

protected:
    // The conversion itself, on the thread that runs the task: set-up, the
    // main loop (calling PausePoint and reading StopRequested), end of run.
    // Sets Finished to !StopRequested at its normal end. Errors leave it as
    // exceptions; Run reports them.
    virtual void Transcode();

    // Closes the encoders, then the decoders, that a run left open. Called by
    // Run after every run, also after an error.
    virtual void CloseOpenCodecs() { }

    // Releases everything the options and the file opening created. Called
    // after every run, before a start check fails, by Reset and when the task
    // is freed.
    void FreeTranscoderResources() override;

    // Add one stream to an output file (output creation, "newvideo" ...).
    void NewVideoStream(AVFormatContext* AFile) override;
    void NewAudioStream(AVFormatContext* AFile) override;
    void NewSubtitleStream(AVFormatContext* AFile) override;

    // Pauses or resumes the worker thread at its safe point. Pausing does
    // nothing for a task without a worker thread or one already paused;
    // returns whether the task is paused now.
    bool PauseWorker();
    void ResumeWorker();

    // Creates the terminate thread of a task stopped before it ever ran;
    // false when the task runs, has ended, is already being terminated or is
    // being freed.
    bool ScheduleTermination();

private:
    friend class TEngineThread; // lets go of the task through ReleaseThread

    void ReportFailure(const std::string& AMessage);
    // One step of Run: a failure is reported when it is the run's first.
    void RunStep(const std::function<void()>& AStep);
    // Forgets the options that concern one input file only (forced format
    // and codecs, video channel, rate emulation).
    void ResetAfterInput();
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
