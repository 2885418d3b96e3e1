// The audio and video output paths of a run: what happens to a decoded block
// of audio or a decoded picture on its way to one encoded output stream.
//
// Audio (OutputAudioFrame): the block (interleaved signed 16-bit samples at
// the decoder's rate and channel count) is kept in step with the output's sync
// input (samples dropped, silence inserted, or the resampler asked to stretch
// time), converted to the encoder's rate and channel count when needed, cut
// into encoder frames through the stream's FIFO, converted to the encoder's
// own sample format and encoded; the packets go to the muxer.
//
// Video: PreProcessVideoFrame runs once per decoded picture (deinterlacing
// into a task buffer, frame hooks); OutputVideoFrame runs per output stream:
// the video sync rule decides how often the picture goes out, then it is
// cropped (a pointer view), scaled into the inner rectangle and padded with
// the pad colour, and encoded.
//
// The end of input is handled by FlushAudioOutput and FlushVideoOutput,
// which encode what the resampler and the FIFO still hold and drain the
// encoders.
//
// Ownership: one TOutputPaths per run (two more in a pipelined run, owned by
// its pipeline), living no longer than its TTranscodeState. The set-up gives
// every encoded output the packet and frame the paths reuse, and encoded
// audio outputs their FIFO and audio encoder; the paths take them as given.
// It borrows the task (options, log, stop request) and the counters it adds
// to, and owns the per-task buffers of both paths (the resampled audio, the
// silence, the working copy of a picture), which grow to the largest size
// needed and are reused, so the steady state allocates nothing beyond what
// the media libraries do themselves.
//
// Threads: a TOutputPaths is used by one thread at a time: the task's thread,
// or in a pipelined run one path thread (one TOutputPaths for the pictures,
// one for the sound, each with its own counters and a packet sink that
// collects the packets for the run's thread to write in order). What the
// paths read of an input stream's clock comes in as arguments (the sync
// time, the quality, the block's format), never from the input stream the
// run's thread keeps decoding into; the frame hooks run on the thread that
// works the pictures. Errors that end the run ("Can not resample ...",
// "Video encoding failed", write errors) are thrown as FFMpegException.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/av/codec_objects.h"
#include "engine/av/ffmpeg.h"
#include "engine/transcode/transcode_state.h"

namespace trevalux {

class TFFmpegOptionState;

// The frame hooks' part in PreProcessVideoFrame, supplied by whoever runs
// them (custom bitmap hook, hook plug-ins). Without hooks no working copy is
// made for them.
class TFrameHookStage {
public:
    virtual ~TFrameHookStage() = default;
    // Decides for picture AFrameNumber (time APts, microseconds) of AStream
    // whether the hooks will process it; may ask the run to stop.
    virtual bool WantsPicture(TInputStreamState& AStream, int64_t APts, int32_t AFrameNumber) = 0;
    // Lets the hooks change the working picture (a private copy) in place.
    virtual void Process(AVFrame* APicture, int64_t APts, int32_t AFrameNumber) = 0;
};

// Where the paths hand their encoded packets; without one they go straight
// to the muxer (WritePacket). The sink takes the packet's reference.
class TPacketSink {
public:
    virtual ~TPacketSink() = default;
    virtual void Write(AVFormatContext* AFile, AVPacket* APacket) = 0;
};

// One decoded block of audio as the path sees it: ASize bytes of interleaved
// signed 16-bit samples at Rate with Channels channels in Layout (the
// decoder's, when it has that many), and the time of the output's sync
// input when the block was decoded.
struct TAudioBlock {
    const uint8_t* Data = nullptr;
    int Size = 0;
    int Rate = 0;
    int Channels = 0;
    const AVChannelLayout* Layout = nullptr;
    int64_t SyncPts = 0;
};

// The block AIst's decoder delivered last (SyncPts left 0).
TAudioBlock DecodedBlock(const TInputStreamState& AIst);

class TOutputPaths {
public:
    // ATask: the task's options and log; AStopRequested: the task's stop
    // request, read between duplicated pictures; ACounters: what the paths
    // count (sizes written, duplicated and dropped pictures).
    TOutputPaths(TFFmpegOptionState& ATask, const std::atomic<bool>& AStopRequested, TRunCounters& ACounters);
    TOutputPaths(const TOutputPaths&) = delete;
    TOutputPaths& operator=(const TOutputPaths&) = delete;

    // One block for the encoded audio output AOst, fed by AIst (whose sync
    // start flag it keeps).
    void OutputAudioFrame(
        AVFormatContext* AFile, TOutputStreamState& AOst, TInputStreamState& AIst, const TAudioBlock& ABlock);

    // End of input for an encoded audio output: the samples the resampler
    // still holds are converted and encoded, then the FIFO's last, short frame,
    // and the encoder is drained. PCM-like encoders (frame size 1 or less) hold
    // nothing back and are not drained.
    void FlushAudioOutput(AVFormatContext* AFile, TOutputStreamState& AOst);

    // Deinterlacing, turning upright (AIst.Turn) and frame hooks for one
    // decoded picture of AIst at time APts; APicture then refers to the
    // processed picture (a reference, not a copy) when one was made. A
    // picture that cannot be turned is emptied, so that no output takes it.
    void PreProcessVideoFrame(TInputStreamState& AIst, AVFrame* APicture, int64_t APts);

    // One picture for the encoded video output AOst, whose sync input was at
    // ASyncPts when the picture was decoded (AInputQuality: the decoded
    // picture's quality, for "sameq"); returns the size of the last packet
    // written, or 0.
    int OutputVideoFrame(AVFormatContext* AFile, TOutputStreamState& AOst, const AVFrame* APicture,
        int64_t ASyncPts, float AInputQuality);

    // End of input for an encoded video output: the encoder is drained.
    // Returns the size of the last packet written, or 0.
    int FlushVideoOutput(AVFormatContext* AFile, TOutputStreamState& AOst);

    void SetFrameHooks(TFrameHookStage* AHooks) { Hooks = AHooks; }
    void SetPacketSink(TPacketSink* ASink) { Sink = ASink; }

    // Pictures that entered PreProcessVideoFrame (read by the frame hooks).
    int32_t HookFrameNumber = 0;

private:
    // The working copy of PreProcessVideoFrame: deinterlaced, or a plain
    // copy when AForHooks; APicture then refers to it. False when the hooks
    // must not run (no private copy could be made).
    bool MakeWorkingCopy(AVFrame* APicture, bool AForHooks);
    // Replaces APicture by its upright turn; false (APicture emptied) when it
    // cannot be turned.
    bool TurnUpright(TInputStreamState& AIst, AVFrame* APicture);
    void EnsureResampler(AVFormatContext* AFile, TOutputStreamState& AOst, const TAudioBlock& ABlock);
    // Converts and encodes what the stream's resampler holds back (its delay).
    void DrainResampler(AVFormatContext* AFile, TOutputStreamState& AOst);
    // Encodes ASize bytes of interleaved 16-bit audio in the encoder's rate and
    // layout: through the FIFO in whole encoder frames, or as one frame for
    // PCM-like encoders. AData may lie in AudioBuffer (it is copied into the
    // FIFO before the buffer is reused).
    void EncodeConverted(AVFormatContext* AFile, TOutputStreamState& AOst, const uint8_t* AData, int ASize);
    // Encodes ASamples sample frames of interleaved 16-bit audio in the
    // encoder's layout, with time stamp SyncOpts; writes what comes out.
    void EncodeAudioSamples(
        AVFormatContext* AFile, TOutputStreamState& AOst, const uint8_t* ASamples, int ACount);
    void SendAudio(AVFormatContext* AFile, TOutputStreamState& AOst, const AVFrame* AFrame);
    int SendVideo(AVFormatContext* AFile, TOutputStreamState& AOst, const AVFrame* AFrame);
    void Grow(std::vector<uint8_t>& ABuffer, size_t ASize);
    // Hands APacket to the sink, or to the muxer.
    void Write(AVFormatContext* AFile, AVPacket* APacket);

    TFFmpegOptionState& Task;
    const std::atomic<bool>& StopRequested;
    TRunCounters& Counters;
    TFrameHookStage* Hooks = nullptr;
    TPacketSink* Sink = nullptr;

    std::vector<uint8_t> AudioBuffer; // resampled audio, then one encoder frame at a time
    std::vector<uint8_t> SilenceBuffer; // silence followed by the block
    TFramePtr HookPicture; // the working copy of a picture (deinterlaced or for the hooks)
    bool GeometryReported = false; // a picture that did not fit an output was logged
    bool TurnReported = false; // a picture that could not be turned was logged
};

} // namespace trevalux
