// The records of one conversion run: one per input file, one per input
// stream, one per output stream, built when the run is set up and freed when
// it ends (FreeTranscodeState). The input and output format contexts, their
// streams and the codec contexts created when the files were opened belong to
// the task's file lists, not to these records; the records point at them.
//
// Times are microseconds (1/1000000 s) unless a time base is named; a time
// stamp without value holds AV_NOPTS_VALUE.
//
// Threads: a run lives on the thread that runs its task. A pipelined run
// (transcode/pipeline.h) lends each encoded output stream, with the state of
// its encoder, to the thread of its path; the input streams, the tables and
// the counters stay with the run's thread, which reads what the paths did
// only through TOutputStreamState::Written and the counters their batches
// carry.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/av/av_memory.h"
#include "engine/av/codec_objects.h"
#include "engine/av/ffmpeg.h"
#include "engine/av/fifo.h"
#include "engine/av/stdio_file.h"
#include "engine/av/subtitle.h"
#include "engine/av/swr_context.h"
#include "engine/av/sws_context.h"
#include "engine/codecs/audio_encoder.h"
#include "engine/transcode/picture_turn.h"

namespace trevalux {

// One input file of the run.
struct TInputFileState {
    int32_t EofReached = 0; // 1 once reading the file failed
    int32_t FirstStream = 0; // index of the file's first stream in the input stream table
    int32_t StreamCount = 0; // streams at set-up; packets of later streams are ignored
};

// What the encoder reported for its last packet (the packet's quality
// statistics): the quantiser as lambda (q = Quality / FF_QP2LAMBDA), the
// picture type and, with the PSNR flag, the squared error per plane.
struct TQualityStats {
    bool Valid = false;
    int32_t Quality = 0;
    AVPictureType PictType = AV_PICTURE_TYPE_NONE;
    int ErrorCount = 0;
    std::array<uint64_t, 4> Error {};
};

// One stream of an input file.
struct TInputStreamState {
    int32_t FileIndex = 0; // input file number
    int32_t StreamIndex = 0; // stream number within that file
    AVStream* Stream = nullptr; // owned by the input file's context
    // The decoder context, created and opened by the set-up for streams that
    // are decoded (null otherwise); DecoderOwner owns it.
    AVCodecContext* Decoder = nullptr;
    TCodecContextPtr DecoderOwner;
    int32_t Discard = 1; // 1 until an output stream takes this stream as its source
    int32_t DecodingNeeded = 0; // 1 when packets are decoded
    bool RateEmu = false; // option "re" was set when the file was opened
    int64_t RateEmuStart = 0; // wall clock (av_gettime) at set-up under rate emulation
    uint32_t RateEmuFrames = 0; // frames emitted under rate emulation
    int64_t RateEmuFirstPts = 0; // time of the first frame emitted under rate emulation
    int64_t NextPts = AV_NOPTS_VALUE; // expected time of the next frame
    int64_t Pts = 0; // time of the current frame
    // With codec threads: the time after the last picture on the pictures'
    // own clock, for a picture without a time stamp.
    int64_t PictureNextPts = AV_NOPTS_VALUE;
    int32_t IsStart = 1; // cleared once the first audio sync correction is complete
    float Quality = 0; // quality of the last decoded picture (option "sameq")
    // Video: how decoded pictures are turned upright before the encoded
    // outputs see them (none with "autorotate" 0 or without a display
    // matrix), and the pictures they are turned into. An encoder may still
    // hold a few of those; the pool grows until one is free again.
    TPictureTurn Turn;
    std::vector<TFramePtr> TurnedPictures;

    // Decoding. Frame is reused for every decoded frame. Decoded audio is
    // converted once into interleaved signed 16-bit samples at the decoder's
    // rate and channel count ("the block"): ToS16 converts from the decoder's
    // own sample format (re-created when the decoded format changes), Block
    // holds the result. ToS16Rate and ToS16Channels describe the current
    // block, also when the decoder gave 16-bit samples already.
    TFramePtr Frame;
    TSwrContextPtr ToS16;
    AVSampleFormat ToS16Format = AV_SAMPLE_FMT_NONE;
    int ToS16Rate = 0;
    int ToS16Channels = 0;
    std::vector<uint8_t> Block;
    int BlockSize = 0; // bytes of the current block
    bool DecoderDrained = false; // the end of input was sent to the decoder
    TSubtitle Subtitle; // the decoded subtitle while it is held
    bool HasSubtitle = false;
};

// How far an output stream is: pictures or packets written, position,
// the encoder's statistics of its last packet and its error sums ("psnr").
struct TOutputProgress {
    int32_t FrameNumber = 0;
    int64_t SyncOpts = 0;
    TQualityStats LastStats;
    std::array<uint64_t, 3> TotalError {};
};

// One stream of an output file.
struct TOutputStreamState {
    int32_t FileIndex = 0; // output file number
    int32_t StreamIndex = 0; // stream number within that file
    int32_t SourceIndex = 0; // index of the source in the input stream table
    AVStream* Stream = nullptr; // owned by the output file's context
    // The encoder context (for a stream copy: the context holding the copied
    // parameters): the output file's entry for this stream, or one the run
    // created itself (then kept in EncoderOwner).
    AVCodecContext* Encoder = nullptr;
    TCodecContextPtr EncoderOwner;
    // Audio outputs that are encoded go through this encoder (it borrows
    // Encoder); video and subtitle encoders are opened on Encoder directly.
    std::unique_ptr<TAudioEncoder> AudioEncoder;
    bool StreamCopy = false; // packets are copied, not encoded
    int32_t EncodingNeeded = 0; // 1 when frames are encoded
    // Pictures written (encoded video) or packets written (stream copy of any
    // type); encoded audio and subtitle outputs leave it at 0.
    int32_t FrameNumber = 0;
    TInputStreamState* SyncInput = nullptr; // whose clock this output follows
    // Output position in the encoder time base (video: frames, audio:
    // samples per channel).
    int64_t SyncOpts = 0;
    float Quality = 0; // the stream's own quality (fixed quantiser x FF_QP2LAMBDA)
    TQualityStats LastStats; // of the last packet the encoder produced

    // Video geometry.
    int32_t VideoResample = 0; // 1 when the picture passes the scaler
    TFramePtr TempPicture; // output size and pixel format, when needed
    TSwsContextPtr ScaleContext;
    // The cropped picture the scaler was made for (its height is also the
    // number of rows it reads).
    int32_t ResampleWidth = 0;
    int32_t ResampleHeight = 0;
    AVPixelFormat ResampleFormat = AV_PIX_FMT_NONE;
    int32_t VideoCrop = 0;
    int32_t CropTopRows = 0;
    int32_t CropLeftColumns = 0;
    int32_t VideoPad = 0;
    int32_t PadTopRows = 0;
    int32_t PadBottomRows = 0;
    int32_t PadLeftColumns = 0;
    int32_t PadRightColumns = 0;

    // Audio.
    int32_t AudioResample = 0; // 1 when the audio passes the resampler
    TSwrContextPtr Resampler; // created on the first block that needs it
    int32_t ResamplerRate = 0; // the block rate and channel count Resampler was made for
    int32_t ResamplerChannels = 0;
    TFifoPtr AudioFifo; // bytes of 16-bit samples in the encoder's channel layout
    // Samples handed to the audio encoder so far, the time stamp of its next
    // frame. SyncOpts equals it except under "async" 0, which re-bases
    // SyncOpts on the input clock; the stream's own time stamps never go back.
    int64_t AudioSamples = 0;

    TStdioFilePtr LogFile; // pass-1 statistics file, or null
    TAvMemoryPtr<char> StatsIn; // pass-2 statistics the encoder reads (Encoder->stats_in)

    TPacketPtr Packet; // reused for every packet this output writes
    TFramePtr EncodeFrame; // reused for every frame handed to the encoder

    // In a pipelined run, an encoded output is worked on by a path thread:
    // the run's own thread then reads the output's progress from Written,
    // what it was when the output's last packets reached the muxer.
    TOutputProgress Written;
};

// The progress of AOutput as its own thread sees it.
inline TOutputProgress CurrentProgress(const TOutputStreamState& AOutput)
{
    TOutputProgress p;
    p.FrameNumber = AOutput.FrameNumber;
    p.SyncOpts = AOutput.SyncOpts;
    p.LastStats = AOutput.LastStats;
    if (AOutput.Encoder) {
        for (size_t j = 0; j < p.TotalError.size(); ++j)
            p.TotalError[j] = AOutput.Encoder->error[j];
    }
    return p;
}

// What the output paths count. A pipelined run keeps one set per thread and
// adds them up for the report.
struct TRunCounters {
    int64_t VideoSize = 0; // bytes of video payload written (encoded or copied)
    int64_t AudioSize = 0; // bytes of audio payload written
    int32_t DupCount = 0; // duplicated pictures
    int32_t DropCount = 0; // dropped pictures

    TRunCounters& operator+=(const TRunCounters& AOther)
    {
        VideoSize += AOther.VideoSize;
        AudioSize += AOther.AudioSize;
        DupCount += AOther.DupCount;
        DropCount += AOther.DropCount;
        return *this;
    }
};

// One conversion run: the tables and the task's counters, which start at 0
// for every run.
struct TTranscodeState {
    std::vector<TInputFileState> InputFiles;
    std::vector<std::unique_ptr<TInputStreamState>> InputStreams; // by file, then stream
    std::vector<std::unique_ptr<TOutputStreamState>> OutputStreams; // by file, then stream
    // Streams whose codec is open, most recent first; closed at the end of the
    // run, or when it fails.
    std::vector<TOutputStreamState*> OpenEncoders;
    std::vector<TInputStreamState*> OpenDecoders;

    TRunCounters Counters; // of the run's own thread (all of them when it is not pipelined)
    int64_t ExtraSize = 0; // sum of the encoders' extra data
    int64_t TimerStart = 0; // wall clock when the loop began
    int64_t LastReportTime = 0; // wall clock of the last periodic report
    std::array<int32_t, 52> QpHistogram {}; // option "qphist"
};

} // namespace trevalux
