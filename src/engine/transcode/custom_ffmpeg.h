// TCustomFFmpeg: the transcoder side of one conversion task. It owns the
// task's option state (Options, which it hosts: TOptionHost), the files the
// options opened (OpenInput, OpenOutput and the stream routines), the
// callbacks through which a run reports, and the run itself (Transcode,
// which makes one TTranscoder for the run, and CloseOpenCodecs).
//
// What starts, pauses, stops and ends a task is not here: the component's
// TFFmpeg (engine/component/ffmpeg_task.h) derives from this class and owns
// the life cycle and the threads. A run only reads StopRequested, calls
// PausePoint once per iteration of its loop and sets Finished at its normal
// end.
//
// Threads: the task is configured on the main thread; the run reads the
// state on the thread that runs the task. Callbacks run on that thread,
// except in a pipelined run (Pipelined): there the frame hooks and their
// callbacks run on the run's picture thread, and the log callback is also
// called from its picture and sound threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/engine_types.h"
#include "engine/hooks/frame_hooks.h"
#include "engine/options/option_state.h"
#include "engine/transcode/output_streams.h"

namespace trevalux {

struct TOutputMetadata;

class TCustomFFmpeg : public TOptionHost {
public:
    // The task's callbacks; each is optional and called only when assigned.
    using TLogCallback = std::function<void(TCustomFFmpeg& ATask, int ALevel, const std::string& AText)>;
    using TProgressCallback = std::function<void(TCustomFFmpeg& ATask, int32_t AFrameNumber, int32_t AFPS,
        int32_t ACurrentDuration, float AQuality, float ABitRate, int64_t ACurrentSize,
        int32_t ATotalOutputDuration)>;
    using TBeforeHookCallback
        = std::function<void(TCustomFFmpeg& ATask, int64_t APTS, THookAction& AHookAction)>;
    using TCustomHookCallback = std::function<void(TCustomFFmpeg& ATask, TBitmap* ABitmap,
        int32_t AFrameNumber, int64_t APTS, bool& AUpdate, bool& AStopHook)>;

    TCustomFFmpeg();
    virtual ~TCustomFFmpeg();
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // The option reset, then the run's flags are cleared. Does nothing while
    // the media libraries are not bound.
    virtual void Reset();

    // The task's settings: the options applied so far, the option contexts
    // and the opened files. Applied on the main thread, read by the run.
    TFFmpegOptionState Options {*this};

    // Passes AText to the log callback when one is assigned.
    void Log(int ALevel, const std::string& AText) override;

    // Opens one more input or output file and records its name in
    // InputFileNames / OutputFileNames. False with ErrorText set on failure.
    virtual bool OpenInput(const std::string& AFileName);
    virtual bool OpenOutput(const std::string& AFileName);

    // A codec by name (input_open.cpp). An empty name gives AV_CODEC_ID_NONE;
    // otherwise it throws FFMpegException "Unknown %s '%s'" or
    // "Invalid %s type '%s'" ("encoder" or "decoder", the name).
    AVCodecID FindCodec(const std::string& AName, AVMediaType AType, bool AEncoder) const;
    // Which codec types the opened inputs hold. Throws FFMpegException
    // "invalid codec_type of input file" for a type out of range.
    void InputMediaTypes(bool& AHasVideo, bool& AHasAudio, bool& AHasSubtitle) const;

    // The safe point of a run: the main loop calls it once per iteration.
    // The component's task blocks here while it is paused.
    virtual void PausePoint() { }

    // What a run reads and reports; written and read across threads.
    std::atomic<bool> StopRequested {false}; // read by the main loop, which then ends the run
    std::atomic<bool> Finished {false}; // the run reached its normal end without a stop request
    std::string ErrorText; // the last failure while opening an input or output
    int64_t ProgressInterval = 500000; // microseconds between two progress reports

    // How the run uses threads, set when the task starts. CodecThreads: the
    // threads each decoder may use (1: the run's own thread only, as the
    // outputs have always been made; 0: as many as help; N: N); with more
    // than one, a picture's time is its own time stamp rather than that of
    // the packet that completed it. Encoders keep one thread (libx264 aside)
    // whatever the count: the others' slice threads cost quality.
    // Pipelined: demuxing and decoding, the pictures and the sound each on a
    // thread of their own (transcode/pipeline.h).
    int32_t CodecThreads = 1;
    bool Pipelined = false;

    // The identifiers of a pipelined run's picture and sound threads while
    // they live (0: none), so that library log lines from them find the task.
    std::array<std::atomic<uint32_t>, 2> PathThreadIDs {};
    bool IsPathThread(uint32_t AThreadID) const
    {
        return AThreadID != 0 && (PathThreadIDs[0] == AThreadID || PathThreadIDs[1] == AThreadID);
    }

    // The names of the files opened so far, in order (the start checks count them).
    std::vector<std::string> InputFileNames;
    std::vector<std::string> OutputFileNames;

    // What output creation decided for each output stream (encoder context,
    // stream copy, quality), kept until the run opens the encoders.
    TOutputStreamSetups OutputStreamSetups;

    // The callbacks (log, progress, before-hook, custom-hook).
    TLogCallback LogCallback;
    TProgressCallback ProgressCallback;
    TBeforeHookCallback BeforeHookCallback;
    TCustomHookCallback CustomHookCallback;

    // The frame hooks: the plug-ins "vhook" added, the bitmap hook and the
    // hook decision's state. Released with the run's other resources.
    TFrameHooks Hooks;

    // Option "vhook": loads and configures one plug-in into Hooks.
    int AddFrameHook(const std::vector<std::string>& AWords) override;

protected:
    // The conversion itself, on the thread that runs the task: set-up, the
    // main loop (calling PausePoint and reading StopRequested), end of run.
    // Sets Finished to !StopRequested at its normal end. Errors leave it as
    // exceptions; the task's Run (TFFmpeg) reports them.
    virtual void Transcode();

    // Closes the encoders, then the decoders, that a run left open. Called
    // after every run, also after an error.
    virtual void CloseOpenCodecs() { }

    // Releases everything the options and the file opening created. Called
    // after every run, before a start check fails, by Reset and when the task
    // is freed.
    void FreeTranscoderResources() override;

    // Add one stream to an output file (output creation, "newvideo" ...).
    void NewVideoStream(AVFormatContext* AFile) override;
    void NewAudioStream(AVFormatContext* AFile) override;
    void NewSubtitleStream(AVFormatContext* AFile) override;

private:
    // The per-stream options of kind AType apply to one new stream only: its
    // codec name and language go once the stream routine ends; with AAll
    // also its disable and stream-copy switches.
    void ForgetStreamOptions(AVMediaType AType, bool AAll);
    // Steps of OpenOutput, each throwing FFMpegException with the text
    // OpenOutput leaves in ErrorText: a network feed is refused; the streams
    // the options and the inputs call for are added; the meta data options
    // as one record; the file is opened for writing; the muxer's settings.
    void RefuseFeed(const AVOutputFormat& AFormat, const std::string& AFileName);
    void CreateOutputStreams(AVFormatContext* AFile, const AVOutputFormat& AFormat);
    TOutputMetadata OutputMetadata() const;
    void OpenOutputByteStream(
        AVFormatContext* AFile, const AVOutputFormat& AFormat, const std::string& AFileName);
    void SetMuxerOptions(AVFormatContext* AFile, const AVOutputFormat& AFormat);
    // The encoding settings of a new video stream's context (rate, size,
    // aspect, pixel format, quantiser, matrices, passes ...); its fixed
    // quantiser x FF_QP2LAMBDA, 0 when none.
    float SetVideoEncoding(AVCodecContext* AContext, const AVCodec* ACodec, AVCodecID AId);
    // Forgets the options that concern one input file only (forced format
    // and codecs, video channel, rate emulation).
    void ResetAfterInput();
    // Steps of OpenInput: the opening parameters for the demuxers of raw
    // pictures and sound; the discard settings of every stream of AFile and
    // the frame and sound parameters the chosen program's streams give.
    TDictionary InputOpeningParameters() const;
    void TakeInputStreams(AVFormatContext* AFile, bool ARealMedia);
    void TakeVideoParameters(AVStream* AStream, bool ARealMedia);
};

} // namespace trevalux
