// The main loop of a run: choose the input whose outputs lag most, read one
// packet, correct its time stamps, decode it or pass it through, feed every
// output that uses it; then the end of the run.
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "engine/av/allocation.h"
#include "engine/av/channel_layout.h"
#include "engine/av/codec_close.h"
#include "engine/av/output_context.h"
#include "engine/av/rational.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/library_loader.h"
#include "engine/common/codec_lock.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/media_error.h"
#include "engine/common/text_format.h"
#include "engine/transcode/audio_ops.h"
#include "engine/transcode/custom_ffmpeg.h"
#include "engine/transcode/output_paths.h"
#include "engine/transcode/pipeline.h"
#include "engine/transcode/transcoder.h"
#include "engine/transcode/write_packet.h"

namespace trevalux {

namespace {

// The time base of every input clock here (Pts, NextPts, TsOffset, RecordingTime): one tick is one
// microsecond.
constexpr AVRational kMicroseconds {1, AV_TIME_BASE};

// The frame limit of an output's type ("vframes", "aframes", "dframes");
// subtitles have none.
int FrameLimit(const TCustomFFmpeg& ATask, AVMediaType AType)
{
    // MaxFrames is indexed by the AVMediaType value itself; any other type gets INT32_MAX, which a
    // frame count must reach before the limit applies.
    switch (AType) {
    case AVMEDIA_TYPE_VIDEO:
    case AVMEDIA_TYPE_AUDIO:
    case AVMEDIA_TYPE_DATA:
        return ATask.Options.MaxFrames[static_cast<size_t>(AType)];
    default:
        return INT32_MAX;
    }
}

} // namespace

bool TTranscoder::BeforeStart(const TInputStreamState& AInput) const
{
    // A zero StartTime means no start time; otherwise the input counts as early while its Pts lies
    // before it, e.g. StartTime 5000000 and Pts 4960000 give true, and the packet or frame is not
    // output.
    return Options.StartTime && Options.StartTime > AInput.Pts;
}

void TTranscoder::Run()
{
    // SetUp must come first: StartPipeline reads the output streams' EncodingNeeded, and EndOfRun
    // flushes what MainLoop left in the decoders.
    SetUp();
    StartPipeline();
    MainLoop();
    EndOfRun();
}

bool TTranscoder::HasFrameOrSizeLimit() const
{
    // Any frame limit other than the int maximum counts as set.
    for (int limit : Options.MaxFrames)
        if (limit != std::numeric_limits<int>::max())
            return true;
    return Options.FileSizeLimit != 0;
}

bool TTranscoder::HasOutputLimit() const
{
    // A RecordingTime of the int64 maximum means no time limit.
    return HasFrameOrSizeLimit() || Options.RecordingTime != std::numeric_limits<int64_t>::max();
}

bool TTranscoder::LimitMayCutInput() const
{
    // Frame and size limits can stop a run before any input ends; a time limit does so only when
    // some input's known duration exceeds it, e.g. RecordingTime 10000000 with a 12-second input
    // gives true. Inputs of unknown duration do not count.
    if (HasFrameOrSizeLimit())
        return true;
    if (Options.RecordingTime == std::numeric_limits<int64_t>::max())
        return false;
    for (size_t i = 0; i < State.InputFiles.size(); ++i) {
        const int64_t duration = InputFile(static_cast<int>(i))->duration; // microseconds
        if (duration != AV_NOPTS_VALUE && duration > Options.RecordingTime)
            return true;
    }
    return false;
}

void TTranscoder::StartPipeline()
{
    // The per-frame video statistics read the run's sizes as each picture
    // is encoded: such a run stays plain.
    if (!Task.Pipelined || Options.VStatsFileName)
        return;
    // Only a run with at least one encoding output gets a pipeline; a copying run stays on this
    // thread.
    bool encodes = false;
    for (const auto& ost : State.OutputStreams)
        encodes = encodes || ost->EncodingNeeded;
    if (!encodes)
        return;
    // With a limit or several inputs, ChooseInputFile needs the written positions to be current,
    // so MainLoop writes out everything the pipeline holds before each choice.
    Lockstep = HasOutputLimit() || State.InputFiles.size() > 1;
    Pipeline = std::make_unique<TPipeline>(Task, State, HookStage.get());
}

void TTranscoder::EndPipeline()
{
    if (!Pipeline)
        return;
    // The counters are read before the pipeline is destroyed and added to the run's, so the final
    // report includes its writes. A second call finds Pipeline null and does nothing, as EndOfRun
    // and CloseOpenCodecs both call it.
    const TRunCounters counted = Pipeline->WrittenCounters();
    Pipeline.reset();
    State.Counters += counted;
}

TOutputProgress TTranscoder::ProgressOf(const TOutputStreamState& AOutput) const
{
    const AVMediaType type = AOutput.Encoder->codec_type;
    // For an encoded audio or video output of a pipelined run the position is what the pipeline
    // has written; every other output reports its progress from this thread.
    const bool on_path = AOutput.EncodingNeeded && (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO);
    return Pipeline && on_path ? AOutput.Written : CurrentProgress(AOutput);
}

void TTranscoder::WriteOwnPacket(AVFormatContext* AFile, AVPacket* APacket)
{
    // While a pipeline exists, packets made on this thread (copied ones, subtitles) are written
    // through it; otherwise directly.
    if (Pipeline)
        Pipeline->Write(AFile, APacket);
    else
        WritePacket(AFile, APacket);
}

int64_t TTranscoder::DecodedFrameTime(
    TInputStreamState& AInput, const AVFrame* AFrame, const AVPacket* APacket)
{
    // A decoder on one thread (always with CodecThreads 1, and in a run a
    // limit may cut) gives each picture back with its packet: the packet
    // clock.
    if (AInput.Decoder->thread_count == 1 || AInput.Decoder->codec_type != AVMEDIA_TYPE_VIDEO)
        return AInput.NextPts;
    // A frame-threaded decoder gives a picture back as many packets later as
    // it has threads: the packet clock would run that far ahead of it. A
    // picture without a time stamp of its own (the last ones of some
    // streams) follows the one before it, as on the packet clock.
    int64_t time = AInput.PictureNextPts != AV_NOPTS_VALUE ? AInput.PictureNextPts : AInput.NextPts;
    // Example: a best-effort stamp of 3003 at 1/30000 becomes 100100 microseconds; at 30000/1001
    // frames per second the next picture is then expected at 100100 + 33367 = 133467.
    if (AFrame->best_effort_timestamp != AV_NOPTS_VALUE)
        time = ff::av_rescale_q(AFrame->best_effort_timestamp, AInput.Stream->time_base, kMicroseconds);
    AInput.PictureNextPts = time + FrameDuration(AInput, AFrame, APacket);
    return time;
}

double TTranscoder::OutputPosition(const TOutputStreamState& AOutput) const
{
    // An encoded video output is placed by its frame count times the encoder's time base, e.g. 250
    // frames at 1/25 give 10.0 seconds.
    if (AOutput.Encoder->codec_type == AVMEDIA_TYPE_VIDEO && AOutput.EncodingNeeded)
        return static_cast<double>(ProgressOf(AOutput).SyncOpts) * Q2d(AOutput.Encoder->time_base);
    // What the muxer has written: the stream's end time stamp.
    int64_t end = ff::av_stream_get_end_pts(AOutput.Stream);
    // A stream with nothing written yet is placed at 0, so it counts as the most behind.
    if (end == AV_NOPTS_VALUE)
        return 0;
    return static_cast<double>(end) * Q2d(AOutput.Stream->time_base);
}

int TTranscoder::ChooseInputFile()
{
    // Input Pts are compared in microseconds and output positions in seconds; each minimum is only
    // compared with its own kind.
    double ipts_min = 1e100;
    double opts_min = 1e100;
    int file = -1;
    for (const auto& owner : State.OutputStreams) {
        const TOutputStreamState& ost = *owner;
        const TInputStreamState& ist = *State.InputStreams[static_cast<size_t>(ost.SourceIndex)];
        double opts = OutputPosition(ost);
        double ipts = static_cast<double>(ist.Pts);
        // An input file at its end is no longer chosen, but its outputs still face the frame limit
        // check below. When every file has ended, file stays -1 and the run ends.
        if (!State.InputFiles[static_cast<size_t>(ist.FileIndex)].EofReached) {
            if (ipts < ipts_min) {
                ipts_min = ipts;
                // InputSync picks the file whose input clock is furthest behind; otherwise the
                // file feeding the output that lags most.
                if (Options.InputSync)
                    file = ist.FileIndex;
            }
            if (opts < opts_min) {
                opts_min = opts;
                if (!Options.InputSync)
                    file = ist.FileIndex;
            }
        }
        // One output reaching its frame limit ends the run for all outputs.
        if (FrameLimit(Task, ost.Encoder->codec_type) <= ProgressOf(ost).FrameNumber) {
            file = -1;
            break;
        }
    }
    if (file < 0)
        return -1;
    // The run also ends once even the laggiest output reaches the recording time, converted from
    // microseconds to seconds (30000000 gives 30.0).
    if (opts_min >= static_cast<double>(Options.RecordingTime) / 1000000)
        return -1;
    return file;
}

void TTranscoder::MainLoop()
{
    Packet.reset(CheckAllocation(ff::av_packet_alloc()));
    AVPacket* pkt = Packet.get();
    while (!Task.StopRequested) {
        // PausePoint may block for a while; the stop request is checked again after it.
        Task.PausePoint();
        if (Task.StopRequested)
            break;
        if (Pipeline && Lockstep)
            Pipeline->WriteAll();
        int file = ChooseInputFile();
        if (file < 0)
            break;
        if (Options.FileSizeLimit) {
            // The size limit is measured on the byte stream position of output file 0 only.
            AVIOContext* pb = OutputFile(0)->pb;
            if (pb && ff::avio_seek(pb, 0, SEEK_CUR) > Options.FileSizeLimit)
                break;
        }
        AVFormatContext* ic = InputFile(file);
        if (ff::av_read_frame(ic, pkt) < 0) {
            // Any read failure, end of file included, marks the file ended. With Shortest the
            // first ended input ends the run; otherwise ChooseInputFile moves on to the other
            // files.
            State.InputFiles[static_cast<size_t>(file)].EofReached = 1;
            if (Options.Shortest)
                break;
            continue;
        }
        const TInputFileState& fs = State.InputFiles[static_cast<size_t>(file)];
        if (Options.PacketDump && pkt->stream_index < static_cast<int>(ic->nb_streams))
            ff::av_pkt_dump_log2(
                nullptr, EngineToLibraryLevel(2), pkt, Options.HexDump, ic->streams[pkt->stream_index]);
        // Packets of streams beyond those counted at setup are dropped. The file's streams sit in
        // one flat list from FirstStream on, e.g. FirstStream 3 and packet stream 1 give index 4.
        if (pkt->stream_index < fs.StreamCount) {
            int index = fs.FirstStream + pkt->stream_index;
            TInputStreamState& ist = *State.InputStreams[static_cast<size_t>(index)];
            if (!ist.Discard) {
                CorrectTimestamps(ist, pkt);
                // A decoding error drops only this packet; the loop goes on, skipping this round's
                // report.
                if (!ProcessPacket(ist, index, pkt).Ok()) {
                    if (Options.Verbosity >= 0)
                        Task.Log(
                            1, Fmt("Error while decoding stream #%d.%d", ist.FileIndex, ist.StreamIndex));
                    ff::av_packet_unref(pkt);
                    continue;
                }
            }
        }
        ff::av_packet_unref(pkt);
        if (Pipeline)
            Pipeline->WriteReady();
        int64_t now = ff::av_gettime();
        // Both clocks are in microseconds, so ProgressInterval is too.
        if (now - State.LastReportTime > Task.ProgressInterval) {
            State.LastReportTime = now;
            PrintReport(false);
        }
    }
}

void TTranscoder::CorrectTimestamps(TInputStreamState& AInput, AVPacket* APacket)
{
    const int file = AInput.FileIndex;
    const AVRational tb = AInput.Stream->time_base;
    int64_t& ts_offset = Options.TsOffset[static_cast<size_t>(file)];
    // The file's offset in microseconds, rescaled to this stream, e.g. -2000000 at 1/90000 gives
    // -180000 ticks.
    int64_t offset = ff::av_rescale_q(ts_offset, kMicroseconds, tb);
    if (APacket->dts != AV_NOPTS_VALUE)
        APacket->dts += offset;
    if (APacket->pts != AV_NOPTS_VALUE)
        APacket->pts += offset;
    // Streams past kMaxStreams get no scale; a scale of 0 means none is set.
    double scale = AInput.StreamIndex < kMaxStreams
        ? Options.TsScale[static_cast<size_t>(file)][static_cast<size_t>(AInput.StreamIndex)]
        : 0.0;
    if (scale != 0) {
        if (APacket->pts != AV_NOPTS_VALUE)
            APacket->pts = std::llrint(static_cast<double>(APacket->pts) * scale);
        if (APacket->dts != AV_NOPTS_VALUE)
            APacket->dts = std::llrint(static_cast<double>(APacket->dts) * scale);
    }

    // A jump of the decoding time stamp away from where the stream was
    // expected (or back before its current time) shifts the file's offset.
    if (APacket->dts == AV_NOPTS_VALUE || AInput.NextPts == AV_NOPTS_VALUE || Options.CopyTimestamps)
        return;
    // The jump is measured in microseconds against the expected next time stamp.
    int64_t pkt_dts = ff::av_rescale_q(APacket->dts, tb, kMicroseconds);
    int64_t delta = pkt_dts - AInput.NextPts;
    double threshold = static_cast<double>(Options.DtsDeltaThreshold) * 1000000;
    // Example: a threshold of 10 gives 10000000; a packet at 50 s while 2 s was expected gives a
    // delta of 48000000, so the offset drops by 48 s and the packet is moved back to 2 s. A step
    // back to more than 1 microsecond before the current Pts triggers too, at any size.
    if (std::fabs(static_cast<double>(delta)) > threshold || pkt_dts + 1 < AInput.Pts) {
        // The offset is a reference into the options, so the change carries over to every later
        // packet of each stream of this file.
        ts_offset -= delta;
        if (Options.Verbosity > 2)
            Task.Log(1, Fmt("timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta, ts_offset));
        int64_t shift = ff::av_rescale_q(delta, kMicroseconds, tb);
        APacket->dts -= shift;
        if (APacket->pts != AV_NOPTS_VALUE)
            APacket->pts -= shift;
    }
}

int64_t TTranscoder::FrameDuration(
    const TInputStreamState& AInput, const AVFrame* AFrame, const AVPacket* APacket) const
{
    const AVStream* st = AInput.Stream;
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        // Audio is timed by its sample count, e.g. 1024 samples at 44100 Hz give 23219
        // microseconds (the division truncates); the packet's own duration is the fallback, else
        // 0.
        int samples = AFrame ? AFrame->nb_samples : par->frame_size;
        if (samples <= 0 && APacket)
            samples = ff::av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), APacket->size);
        int rate = AFrame ? AFrame->sample_rate : par->sample_rate;
        if (samples > 0 && rate > 0)
            return static_cast<int64_t>(samples) * 1000000 / rate;
        if (APacket && APacket->duration > 0)
            return ff::av_rescale_q(APacket->duration, st->time_base, kMicroseconds);
        return 0;
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        // One frame at the stream's frame rate, whatever the container says
        // about this packet, so that a jump in the time stamps shows.
        AVRational rate = AInput.Decoder && AInput.Decoder->framerate.num > 0 ? AInput.Decoder->framerate
                                                                              : st->r_frame_rate;
        // The decoder's frame rate first, then the stream's real and then its average rate; 25/1
        // gives 40000 microseconds.
        if (rate.num <= 0 || rate.den <= 0)
            rate = st->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            return ff::av_rescale_q(1, AVRational {rate.den, rate.num}, kMicroseconds);
        if (AFrame && AFrame->pkt_duration > 0)
            return ff::av_rescale_q(AFrame->pkt_duration, st->time_base, kMicroseconds);
        if (APacket && APacket->duration > 0)
            return ff::av_rescale_q(APacket->duration, st->time_base, kMicroseconds);
    }
    // Streams other than audio and video last no time.
    return 0;
}

void TTranscoder::EmulateRate(TInputStreamState& AInput)
{
    if (!AInput.RateEmu)
        return;
    // Never run ahead of the wall clock by more than 50 ms.
    int64_t elapsed = ff::av_gettime() - AInput.RateEmuStart;
    // Example: 2000000 microseconds of input since the first frame against 1900000 of wall time
    // leaves 100000 ahead, so the loop sleeps 100 ms.
    int64_t ahead = AInput.Pts - AInput.RateEmuFirstPts - elapsed;
    // The first frame only fixes the reference point, however far ahead it is.
    if (AInput.RateEmuFrames == 0)
        AInput.RateEmuFirstPts = AInput.Pts;
    else if (ahead > 50000)
        std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
    ++AInput.RateEmuFrames;
}

TPacketStatus TTranscoder::ProcessPacket(TInputStreamState& AInput, int AIndex, AVPacket* APacket)
{
    // A null packet flushes the stream at the end of the run. The expected time starts at the
    // current one, and a packet with a decoding time stamp resets both clocks to it.
    if (AInput.NextPts == AV_NOPTS_VALUE)
        AInput.NextPts = AInput.Pts;
    if (APacket && APacket->dts != AV_NOPTS_VALUE)
        AInput.Pts = AInput.NextPts = ff::av_rescale_q(APacket->dts, AInput.Stream->time_base, kMicroseconds);

    if (!AInput.DecodingNeeded) {
        if (!APacket)
            return TPacketStatus::Done();
        // A stream that is only copied advances its clock by one frame duration per packet.
        AInput.Pts = AInput.NextPts;
        AInput.NextPts += FrameDuration(AInput, nullptr, APacket);
        EmulateRate(AInput);
        if (!BeforeStart(AInput))
            CopyPacket(AInput, AIndex, APacket);
        return TPacketStatus::Done();
    }

    // A decoded stream may feed copying outputs too: they take the packet as it is.
    if (APacket && !BeforeStart(AInput))
        CopyPacket(AInput, AIndex, APacket);
    const TPacketStatus status = DecodePacket(AInput, AIndex, APacket);
    // Only after the decoder's last frames have gone out are the encoders fed from this stream
    // flushed.
    if (!APacket)
        FlushEncoders(AIndex);
    return status;
}

TPacketStatus TTranscoder::DecodePacket(TInputStreamState& AInput, int AIndex, AVPacket* APacket)
{
    AVCodecContext* dec = AInput.Decoder;
    if (dec->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        // A subtitle decoder holds nothing back, so a flush has nothing to give.
        if (!APacket)
            return TPacketStatus::Done();
        int got = 0;
        AInput.Subtitle.Clear();
        if (const int ret = ff::avcodec_decode_subtitle2(dec, AInput.Subtitle.Get(), &got, APacket); ret < 0)
            return TPacketStatus::DecodeError(ret);
        if (got) {
            AInput.Pts = AInput.NextPts;
            EmulateRate(AInput);
            if (!BeforeStart(AInput)) {
                ForEachOutputOf(AIndex, true, [&](TOutputStreamState& ost) {
                    WriteSubtitle(
                        OutputFile(ost.FileIndex), ost, AInput, AInput.Subtitle.Get(), APacket->pts);
                });
            }
        }
        // The subtitle is cleared before and after each decode, also when nothing was decoded.
        AInput.Subtitle.Clear();
        return TPacketStatus::Done();
    }
    // A stream of another type is never decoded.
    if (dec->codec_type != AVMEDIA_TYPE_AUDIO && dec->codec_type != AVMEDIA_TYPE_VIDEO)
        return TPacketStatus::DecodeError(AVERROR(ENOSYS));

    AVFrame* frame = AInput.Frame.get();
    int frames = 0;
    // Hands every frame the decoder has ready to the outputs.
    auto drain = [&]() {
        // Runs until the decoder wants more input or has ended; every frame gets its time, goes to
        // the outputs and is released before the next one is received.
        for (;;) {
            int ret = ff::avcodec_receive_frame(dec, frame);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return TPacketStatus::Done();
            if (ret < 0)
                return TPacketStatus::DecodeError(ret);
            if (frames++ > 0 && APacket && Options.Verbosity > 0 && Task.LogCallback)
                Task.Log(0, Fmt("Multiple frames in a packet from stream %d", APacket->stream_index));
            AInput.Pts = DecodedFrameTime(AInput, frame, APacket);
            OutputDecodedFrame(AInput, AIndex, frame, APacket);
            ff::av_frame_unref(frame);
        }
    };
    if (APacket) {
        int ret = ff::avcodec_send_packet(dec, APacket);
        // A full decoder is drained and the packet sent once more; a second refusal counts as a
        // decoding error.
        if (ret == AVERROR(EAGAIN)) {
            if (const TPacketStatus drained = drain(); !drained.Ok())
                return drained;
            ret = ff::avcodec_send_packet(dec, APacket);
        }
        if (ret < 0)
            return TPacketStatus::DecodeError(ret);
    } else if (!AInput.DecoderDrained) {
        // The flush packet goes to the decoder once; a later flush call returns without draining
        // again.
        AInput.DecoderDrained = true;
        ff::avcodec_send_packet(dec, nullptr);
    } else {
        return TPacketStatus::Done();
    }
    return drain();
}

bool TTranscoder::ConvertAudioToBlock(TInputStreamState& AInput, const AVFrame* AFrame)
{
    const int channels = AFrame->ch_layout.nb_channels;
    const int samples = AFrame->nb_samples;
    const auto format = static_cast<AVSampleFormat>(AFrame->format);
    if (channels <= 0 || samples <= 0)
        return false;
    // The block holds interleaved 16-bit samples, e.g. 1152 stereo samples take 4608 bytes. It
    // grows when needed and never shrinks.
    size_t bytes = static_cast<size_t>(samples) * static_cast<size_t>(channels) * 2;
    if (AInput.Block.size() < bytes)
        AInput.Block.resize(bytes);
    AInput.BlockSize = 0;
    // Packed 16-bit input is copied as it is.
    if (format == AV_SAMPLE_FMT_S16) {
        std::memcpy(AInput.Block.data(), AFrame->data[0], bytes);
        AInput.BlockSize = static_cast<int>(bytes);
        AInput.ToS16Rate = AFrame->sample_rate;
        AInput.ToS16Channels = channels;
        return true;
    }
    // The converter is rebuilt only when the sample format, rate or channel count changes; it
    // converts the sample format alone, with the same rate and layout on both sides.
    if (!AInput.ToS16 || AInput.ToS16Format != format || AInput.ToS16Rate != AFrame->sample_rate
        || AInput.ToS16Channels != channels) {
        AInput.ToS16.reset();
        TChannelLayout layout;
        layout.From(&AFrame->ch_layout, channels);
        SwrContext* raw = nullptr;
        int ret = ff::swr_alloc_set_opts2(&raw, &layout.Value, AV_SAMPLE_FMT_S16, AFrame->sample_rate,
            &layout.Value, format, AFrame->sample_rate, 0, nullptr);
        AInput.ToS16.reset(raw);
        // When the converter cannot be set up, none is kept, so the next frame tries again.
        if (ret < 0 || !AInput.ToS16 || ff::swr_init(AInput.ToS16.get()) < 0) {
            AInput.ToS16.reset();
            return false;
        }
        AInput.ToS16Format = format;
        AInput.ToS16Rate = AFrame->sample_rate;
        AInput.ToS16Channels = channels;
    }
    uint8_t* out[1] = {AInput.Block.data()};
    int got = ff::swr_convert(
        AInput.ToS16.get(), out, samples, const_cast<const uint8_t**>(AFrame->extended_data), samples);
    if (got < 0)
        return false;
    // The size follows the samples the converter actually gave back.
    AInput.BlockSize = got * channels * 2;
    return true;
}

void TTranscoder::OutputDecodedFrame(
    TInputStreamState& AInput, int AIndex, AVFrame* AFrame, const AVPacket* APacket)
{
    const AVMediaType type = AInput.Decoder->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) {
        // An audio frame that cannot be converted is dropped without advancing the clock.
        if (!ConvertAudioToBlock(AInput, AFrame))
            return;
        AInput.NextPts += FrameDuration(AInput, AFrame, APacket);
        // 256 is unit volume; ScaleVolume gets the sample count, half the byte size.
        if (Options.AudioVolume != 256)
            ScaleVolume(reinterpret_cast<int16_t*>(AInput.Block.data()),
                static_cast<size_t>(AInput.BlockSize / 2), Options.AudioVolume);
    } else {
        AInput.Quality = static_cast<float>(AFrame->quality);
        AInput.NextPts += FrameDuration(AInput, AFrame, APacket);
        // Without a pipeline the picture is prepared here, before it goes to the outputs.
        if (!Pipeline)
            Paths->PreProcessVideoFrame(AInput, AFrame, AInput.Pts);
    }
    EmulateRate(AInput);
    const bool output = !BeforeStart(AInput);
    if (Pipeline) {
        // The picture goes to its thread also before the start time: the
        // hooks see every picture.
        if (output || type == AVMEDIA_TYPE_VIDEO)
            Pipeline->Push(AInput, AIndex, AFrame, output);
        return;
    }
    if (!output)
        return;
    ForEachOutputOf(AIndex, true, [&](TOutputStreamState& ost) {
        AVFormatContext* oc = OutputFile(ost.FileIndex);
        // An output can be kept in step with another input's clock through SyncInput.
        const int64_t sync_pts = (ost.SyncInput ? ost.SyncInput : &AInput)->Pts;
        switch (ost.Encoder->codec_type) {
        case AVMEDIA_TYPE_AUDIO: {
            TAudioBlock block = DecodedBlock(AInput);
            block.SyncPts = sync_pts;
            Paths->OutputAudioFrame(oc, ost, AInput, block);
            break;
        }
        case AVMEDIA_TYPE_VIDEO: {
            int size = Paths->OutputVideoFrame(oc, ost, AFrame, sync_pts, AInput.Quality);
            // A zero size means no picture was written, and then no statistics line is written
            // either.
            if (Options.VStatsFileName && size)
                WriteVideoStats(ost, size);
            break;
        }
        default:
            // An audio or video decoder feeding an encoder of another type cannot be handled.
            throw FFMpegException("invalid codec_type");
        }
    });
}

void TTranscoder::CopyPacket(TInputStreamState& AInput, int AIndex, const AVPacket* APacket)
{
    const AVRational in_tb = AInput.Stream->time_base;
    ForEachOutputOf(AIndex, false, [&](TOutputStreamState& ost) {
        // A copied stream starts at a key frame.
        if (ost.FrameNumber == 0 && !(APacket->flags & AV_PKT_FLAG_KEY))
            return;
        const AVMediaType type = ost.Encoder->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO) {
            State.Counters.AudioSize += APacket->size;
        } else if (type == AVMEDIA_TYPE_VIDEO) {
            State.Counters.VideoSize += APacket->size;
            // SyncOpts counts copied video packets.
            ost.SyncOpts++;
        }
        const AVRational out_tb = ost.Stream->time_base;
        AVPacket* out = ost.Packet.get();
        CheckAllocation(ff::av_packet_ref(out, APacket));
        out->stream_index = ost.StreamIndex;
        out->pts
            = APacket->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : ff::av_rescale_q(APacket->pts, in_tb, out_tb);
        // A packet without a decoding time stamp takes the input clock, converted from
        // microseconds.
        out->dts = APacket->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(AInput.Pts, kMicroseconds, out_tb)
                                                  : ff::av_rescale_q(APacket->dts, in_tb, out_tb);
        out->duration = ff::av_rescale_q(APacket->duration, in_tb, out_tb);
        out->flags = APacket->flags;
        out->pos = -1;
        WriteOwnPacket(OutputFile(ost.FileIndex), out);
        // The output packet is released after each write, so the next output can reuse its
        // reference.
        ff::av_packet_unref(out);
        ost.FrameNumber++;
    });
}

void TTranscoder::FlushEncoders(int AIndex)
{
    TInputStreamState& input = *State.InputStreams[static_cast<size_t>(AIndex)];
    const AVMediaType type = input.Decoder->codec_type;
    // Pipelined audio and video encoders are flushed by the pipeline; subtitle outputs need no
    // flush.
    if (Pipeline && (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO)) {
        Pipeline->Flush(input, AIndex);
        return;
    }
    ForEachOutputOf(AIndex, true, [&](TOutputStreamState& ost) {
        AVFormatContext* oc = OutputFile(ost.FileIndex);
        switch (ost.Encoder->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            Paths->FlushAudioOutput(oc, ost);
            break;
        case AVMEDIA_TYPE_VIDEO:
            Paths->FlushVideoOutput(oc, ost);
            break;
        default:
            break;
        }
    });
}

void TTranscoder::WriteSubtitle(AVFormatContext* AFile, TOutputStreamState& AOutput,
    TInputStreamState& AInput, const AVSubtitle* ASubtitle, int64_t APts)
{
    if (APts == AV_NOPTS_VALUE) {
        Task.Log(0, "Subtitle packets must have a pts");
        return;
    }
    constexpr int kSubtitleBufferSize = 65536;
    // One 64 KiB buffer is allocated once and reused for every subtitle.
    if (SubtitleBuffer.size() < kSubtitleBufferSize)
        SubtitleBuffer.resize(kSubtitleBufferSize);
    AVCodecContext* enc = AOutput.Encoder;
    // DVB subtitles are written twice, once to show and once to clear.
    const int passes = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
    for (int i = 0; i < passes; ++i) {
        int size = ff::avcodec_encode_subtitle(enc, SubtitleBuffer.data(), kSubtitleBufferSize, ASubtitle);
        if (size < 0) {
            Task.Log(0,
                Fmt("Subtitle encoding failed for output stream #%d.%d", AOutput.FileIndex,
                    AOutput.StreamIndex));
            // A failed encode stops the remaining passes too.
            return;
        }
        AVPacket* pkt = AOutput.Packet.get();
        ff::av_packet_unref(pkt);
        CheckAllocation(ff::av_new_packet(pkt, size));
        std::memcpy(pkt->data, SubtitleBuffer.data(), static_cast<size_t>(size));
        pkt->stream_index = AOutput.StreamIndex;
        pkt->pts = ff::av_rescale_q(APts, AInput.Stream->time_base, AOutput.Stream->time_base);
        // Display times are in milliseconds, e.g. a subtitle at 90000 in 1/90000 shown from 0 to
        // 3000 ms gives packets at 1000 and 4000 in 1/1000.
        if (enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE)
            pkt->pts += ff::av_rescale_q(i == 0 ? ASubtitle->start_display_time : ASubtitle->end_display_time,
                AVRational {1, 1000}, AOutput.Stream->time_base);
        pkt->dts = pkt->pts;
        WriteOwnPacket(AFile, pkt);
    }
}

void TTranscoder::EndOfRun()
{
    for (size_t i = 0; i < State.InputStreams.size(); ++i) {
        TInputStreamState& ist = *State.InputStreams[i];
        // A null packet drains each decoder and then flushes the encoders it feeds.
        if (ist.DecodingNeeded)
            (void)ProcessPacket(ist, static_cast<int>(i), nullptr); // what the flush refuses is lost quietly
    }
    if (Pipeline) {
        // Everything held in the pipeline is written before the trailers.
        Pipeline->WriteAll();
        EndPipeline();
    }
    // AStep on every output; the first failure and the name of its file.
    const auto first_error = [this](int (*AStep)(AVFormatContext*)) {
        std::pair<int, std::string> failure {0, {}};
        for (size_t k = 0; k < Options.OutputFiles.size(); ++k) {
            AVFormatContext* file = OutputFile(static_cast<int>(k));
            // Every output gets the step even after one has failed; only the first failure is
            // kept.
            const int ret = AStep(file);
            if (ret < 0 && failure.first == 0)
                failure = {ret, file->url ? file->url : ""};
        }
        return failure;
    };
    // The trailer flushes what the muxer and the byte stream still hold; when
    // that fails (a full disk) the file only looks finished, so the run fails
    // and its outputs are removed like those of any failed run.
    if (const int error = first_error(ff::av_write_trailer).first; error < 0)
        throw FFMpegException(WriteErrorText("av_write_trailer()", error));
    PrintReport(true); // measures the outputs through their byte streams
    // Closed here, not when the task frees its files: a file system that
    // reports a failed write only when the file is closed fails the run too.
    if (const auto [error, name] = first_error(&TOutputContextDeleter::CloseOutputByteStream); error < 0)
        throw FFMpegException(WriteErrorText(name, error));
    CloseOpenCodecs();
    // A run counts as finished only when no stop was requested.
    Task.Finished = !Task.StopRequested;
    FreeTranscodeState();
}

void TTranscoder::CloseOpenCodecs()
{
    // The pipeline ends before any encoder is closed.
    EndPipeline();
    for (TOutputStreamState* ost : State.OpenEncoders) {
        // stats_in is cleared and StatsIn released before the context is closed.
        ost->Encoder->stats_in = nullptr;
        ost->StatsIn.reset();
        // The lock is held for each close alone, not across the whole list.
        std::lock_guard<std::mutex> lock(CodecLock);
        ost->AudioEncoder.reset();
        CloseCodecContext(ost->Encoder);
    }
    // The lists are cleared so that a second call closes nothing.
    State.OpenEncoders.clear();
    for (TInputStreamState* ist : State.OpenDecoders) {
        std::lock_guard<std::mutex> lock(CodecLock);
        CloseCodecContext(ist->Decoder);
    }
    State.OpenDecoders.clear();
}

} // namespace trevalux
