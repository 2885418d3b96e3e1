// The audio output path: sync, channel and rate conversion, framing through
// the FIFO, conversion to the encoder's sample format, encoding.
//
// Byte counts are those of interleaved 16-bit samples throughout: the block
// in the decoder's layout, the FIFO in the encoder's. Only the frame handed to
// the encoder is in the encoder's own sample format.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>

#include "engine/av/channel_layout.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/text_format.h"
#include "engine/options/option_state.h"
#include "engine/transcode/audio_ops.h"
#include "engine/transcode/output_paths.h"
#include "engine/transcode/write_packet.h"

namespace trevalux {

namespace {

// Size the resampled-audio buffer starts at; it grows when a block needs more.
constexpr size_t kAudioBufferSize = 262144;

// Makes AFrame ready to take ASamples samples for AEncoder: its buffer is
// kept while it is large enough and no longer used by the encoder.
bool PrepareAudioFrame(AVFrame* AFrame, const AVCodecContext* AEncoder, int ASamples)
{
    const AVSampleFormat format = AEncoder->sample_fmt;
    const int channels = AEncoder->ch_layout.nb_channels;
    int capacity = 0;
    if (AFrame->buf[0] && AFrame->format == format && AFrame->ch_layout.nb_channels == channels
        && AFrame->sample_rate == AEncoder->sample_rate) {
        const int per_sample
            = ff::av_get_bytes_per_sample(format) * (ff::av_sample_fmt_is_planar(format) ? 1 : channels);
        capacity = per_sample > 0 ? AFrame->linesize[0] / per_sample : 0;
    }
    if (capacity < ASamples) {
        ff::av_frame_unref(AFrame);
        AFrame->format = format;
        AFrame->sample_rate = AEncoder->sample_rate;
        if (ff::av_channel_layout_copy(&AFrame->ch_layout, &AEncoder->ch_layout) < 0)
            return false;
        AFrame->nb_samples = std::max(ASamples, AEncoder->frame_size);
        if (ff::av_frame_get_buffer(AFrame, 0) < 0)
            return false;
    }
    AFrame->nb_samples = ASamples;
    // The encoder may still hold the previous frame: then it gets a new buffer.
    return ff::av_frame_make_writable(AFrame) >= 0;
}

// Appends ASize bytes to AFifo, growing it when it is full.
void FifoWrite(AVFifo* AFifo, const uint8_t* AData, size_t ASize)
{
    if (ASize == 0)
        return;
    if (ff::av_fifo_write(AFifo, AData, ASize) >= 0)
        return;
    if (ff::av_fifo_grow2(AFifo, ASize) < 0 || ff::av_fifo_write(AFifo, AData, ASize) < 0)
        throw std::bad_alloc();
}

} // namespace

TAudioBlock DecodedBlock(const TInputStreamState& AIst)
{
    // The block's rate and channel count are those of the decoded frames it
    // was made from, else the decoder's.
    TAudioBlock block;
    block.Data = AIst.Block.data();
    block.Size = AIst.BlockSize;
    block.Rate = AIst.ToS16Rate > 0 ? AIst.ToS16Rate : AIst.Decoder ? AIst.Decoder->sample_rate : 0;
    block.Channels = AIst.ToS16Channels > 0 ? AIst.ToS16Channels
        : AIst.Decoder                      ? AIst.Decoder->ch_layout.nb_channels
                                            : 0;
    block.Layout = AIst.Decoder ? &AIst.Decoder->ch_layout : nullptr;
    return block;
}

TOutputPaths::TOutputPaths(
    TFFmpegOptionState& ATask, const std::atomic<bool>& AStopRequested, TRunCounters& ACounters)
    : Task(ATask)
    , StopRequested(AStopRequested)
    , Counters(ACounters)
{
}

void TOutputPaths::Write(AVFormatContext* AFile, AVPacket* APacket)
{
    if (Sink)
        Sink->Write(AFile, APacket);
    else
        WritePacket(AFile, APacket);
}

void TOutputPaths::Grow(std::vector<uint8_t>& ABuffer, size_t ASize)
{
    if (ABuffer.size() < ASize)
        ABuffer.resize(ASize);
}

void TOutputPaths::EnsureResampler(
    AVFormatContext* AFile, TOutputStreamState& AOst, const TAudioBlock& ABlock)
{
    // A block format that changed mid-stream gets a resampler of its own:
    // the old one would read the block by its former channel count. What the
    // old one still holds is encoded first.
    if (AOst.Resampler && AOst.ResamplerRate == ABlock.Rate && AOst.ResamplerChannels == ABlock.Channels)
        return;
    DrainResampler(AFile, AOst);
    AOst.Resampler.reset();
    const AVCodecContext* enc = AOst.Encoder;
    const int enc_channels = enc->ch_layout.nb_channels;
    TChannelLayout in_layout, out_layout;
    in_layout.From(ABlock.Layout, ABlock.Channels);
    out_layout.From(&enc->ch_layout, enc_channels);
    SwrContext* raw = nullptr;
    const int ret = ff::swr_alloc_set_opts2(&raw, &out_layout.Value, AV_SAMPLE_FMT_S16, enc->sample_rate,
        &in_layout.Value, AV_SAMPLE_FMT_S16, ABlock.Rate, 0, nullptr);
    TSwrContextPtr swr(raw);
    if (ret < 0 || !swr || ABlock.Rate <= 0 || enc->sample_rate <= 0 || ff::swr_init(swr.get()) < 0)
        throw FFMpegException(Fmt("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
            ABlock.Channels, ABlock.Rate, enc_channels, enc->sample_rate));
    AOst.Resampler = std::move(swr);
    AOst.ResamplerRate = ABlock.Rate;
    AOst.ResamplerChannels = ABlock.Channels;
}

void TOutputPaths::OutputAudioFrame(
    AVFormatContext* AFile, TOutputStreamState& AOst, TInputStreamState& AIst, const TAudioBlock& ABlock)
{
    AVCodecContext* enc = AOst.Encoder;
    const uint8_t* data = ABlock.Data;
    int size = ABlock.Size;
    const int enc_channels = enc->ch_layout.nb_channels;
    const int enc_rate = enc->sample_rate;
    if (size <= 0 || ABlock.Channels <= 0 || ABlock.Rate <= 0 || enc_channels <= 0 || enc_rate <= 0)
        return;
    try {
        Grow(AudioBuffer, kAudioBufferSize);
    } catch (const std::bad_alloc&) {
        return; // the block is lost, the run goes on
    }

    // 1. Channels and rate: a block whose layout or rate is not the
    // encoder's (also one whose decoder changed them mid-stream) passes the
    // resampler.
    if (enc_channels != ABlock.Channels || enc_rate != ABlock.Rate)
        AOst.AudioResample = 1;
    if (AOst.AudioResample)
        EnsureResampler(AFile, AOst, ABlock);

    // 2. Sync.
    const int enc_frame_bytes = 2 * enc_channels;
    const int block_frame_bytes = 2 * ABlock.Channels;
    TAudioSyncInput sync;
    sync.AudioSync = Task.AudioSyncMethod;
    sync.DriftThreshold = Task.AudioDriftThreshold;
    sync.SyncSeconds = static_cast<double>(ABlock.SyncPts - Task.StartTime) / 1000000.0;
    sync.SyncOpts = AOst.SyncOpts;
    sync.FifoBytes = static_cast<int64_t>(ff::av_fifo_can_read(AOst.AudioFifo.get()));
    sync.BlockBytes = size;
    sync.EncoderRate = enc_rate;
    sync.EncoderChannels = enc_channels;
    sync.DecoderRate = ABlock.Rate;
    sync.DecoderChannels = ABlock.Channels;
    sync.IsStart = AIst.IsStart != 0;
    const TAudioSyncResult step = DecideAudioSync(sync);
    const bool verbose = Task.Verbosity > 2;
    switch (step.Action) {
    case TAudioSyncAction::kNone:
        break;
    case TAudioSyncAction::kFollowClock:
        AOst.SyncOpts = step.SyncOpts;
        break;
    case TAudioSyncAction::kDrop:
        data += step.Bytes;
        size -= static_cast<int>(step.Bytes);
        if (verbose)
            Task.Log(1, Fmt("discarding %" PRId64 " audio samples", static_cast<int64_t>(-step.Delta)));
        if (size <= 0)
            return;
        AIst.IsStart = 0;
        break;
    case TAudioSyncAction::kSilence: {
        const size_t silence = static_cast<size_t>(step.Bytes);
        try {
            Grow(SilenceBuffer, silence + static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return;
        }
        std::memset(SilenceBuffer.data(), 0, silence);
        std::memcpy(SilenceBuffer.data() + silence, data, static_cast<size_t>(size));
        data = SilenceBuffer.data();
        size += static_cast<int>(silence);
        if (step.ClearIsStart)
            AIst.IsStart = 0;
        if (verbose)
            Task.Log(1, Fmt("adding %" PRId64 " audio samples of silence", static_cast<int64_t>(step.Delta)));
        break;
    }
    case TAudioSyncAction::kCompensate:
        if (verbose)
            Task.Log(1,
                Fmt("compensating audio timestamp drift:%.2f compensation:%d in:%d", step.Delta,
                    step.Compensation, enc_rate));
        if (AOst.Resampler)
            ff::swr_set_compensation(AOst.Resampler.get(), step.Compensation, enc_rate);
        break;
    }

    // 3. Conversion to the encoder's rate and channels.
    const uint8_t* out = data;
    int out_size = size;
    if (AOst.AudioResample) {
        const int in_samples = size / block_frame_bytes;
        // Room for the resampler's own delay and a time stretch besides the
        // converted ABlock.
        const int capacity = ff::swr_get_out_samples(AOst.Resampler.get(), in_samples)
            + std::max(Task.AudioSyncMethod, 0) + 64;
        try {
            Grow(AudioBuffer, static_cast<size_t>(capacity) * enc_frame_bytes);
        } catch (const std::bad_alloc&) {
            return;
        }
        uint8_t* dst = AudioBuffer.data();
        const uint8_t* src = data;
        const int got = ff::swr_convert(AOst.Resampler.get(), &dst, capacity, &src, in_samples);
        out = AudioBuffer.data();
        out_size = std::max(got, 0) * enc_frame_bytes;
    }

    // 4. Encoding.
    EncodeConverted(AFile, AOst, out, out_size);
}

void TOutputPaths::EncodeConverted(
    AVFormatContext* AFile, TOutputStreamState& AOst, const uint8_t* AData, int ASize)
{
    const AVCodecContext* enc = AOst.Encoder;
    const int enc_frame_bytes = 2 * enc->ch_layout.nb_channels;
    if (ASize <= 0 || enc_frame_bytes <= 0)
        return;
    if (enc->frame_size > 1) {
        AVFifo* fifo = AOst.AudioFifo.get();
        const size_t frame_bytes = static_cast<size_t>(enc->frame_size) * enc_frame_bytes;
        try {
            FifoWrite(fifo, AData, static_cast<size_t>(ASize));
            Grow(AudioBuffer, frame_bytes);
        } catch (const std::bad_alloc&) {
            return;
        }
        while (ff::av_fifo_can_read(fifo) >= frame_bytes) {
            ff::av_fifo_read(fifo, AudioBuffer.data(), frame_bytes);
            EncodeAudioSamples(AFile, AOst, AudioBuffer.data(), enc->frame_size);
            AOst.SyncOpts += enc->frame_size;
        }
    } else {
        // PCM-like encoders take the whole block as one frame of any length.
        const int samples = ASize / enc_frame_bytes;
        EncodeAudioSamples(AFile, AOst, AData, samples);
        AOst.SyncOpts += samples;
    }
}

void TOutputPaths::DrainResampler(AVFormatContext* AFile, TOutputStreamState& AOst)
{
    SwrContext* swr = AOst.Resampler.get();
    const int enc_frame_bytes = 2 * AOst.Encoder->ch_layout.nb_channels;
    if (!swr || enc_frame_bytes <= 0)
        return;
    // The resampler gives what it holds in as many calls as the room needs,
    // then nothing.
    const int capacity = std::max(ff::swr_get_out_samples(swr, 0), 0) + 64;
    Grow(AudioBuffer, static_cast<size_t>(capacity) * enc_frame_bytes);
    for (;;) {
        uint8_t* dst = AudioBuffer.data();
        const int got = ff::swr_convert(swr, &dst, capacity, nullptr, 0);
        if (got <= 0)
            break;
        EncodeConverted(AFile, AOst, AudioBuffer.data(), got * enc_frame_bytes);
    }
}

void TOutputPaths::EncodeAudioSamples(
    AVFormatContext* AFile, TOutputStreamState& AOst, const uint8_t* ASamples, int ACount)
{
    AVCodecContext* enc = AOst.Encoder;
    if (ACount <= 0)
        return;
    AVFrame* frame = AOst.EncodeFrame.get();
    if (!PrepareAudioFrame(frame, enc, ACount))
        return; // no memory for this frame: it is lost, the run goes on
    ConvertFromS16(reinterpret_cast<const int16_t*>(ASamples), ACount, enc->ch_layout.nb_channels,
        enc->sample_fmt, frame->extended_data);
    // Time stamps count the samples the encoder was given, as a muxer would
    // count them: the sync rule changes what is encoded, never the clock of
    // the encoded stream.
    frame->pts = ff::av_rescale_q(AOst.AudioSamples, AVRational {1, enc->sample_rate}, enc->time_base);
    AOst.AudioSamples += ACount;
    SendAudio(AFile, AOst, frame);
}

void TOutputPaths::SendAudio(AVFormatContext* AFile, TOutputStreamState& AOst, const AVFrame* AFrame)
{
    const AVCodecContext* enc = AOst.Encoder;
    TAudioEncoder& encoder = *AOst.AudioEncoder;
    AVPacket* packet = AOst.Packet.get();
    // An encoder that refuses a frame loses that frame; the run goes on.
    (void)encoder.SendFrame(AFrame);
    for (;;) {
        const int ret = encoder.ReceivePacket(packet);
        if (ret < 0)
            break;
        Counters.AudioSize += packet->size;
        packet->stream_index = AOst.Stream->index;
        ff::av_packet_rescale_ts(packet, enc->time_base, AOst.Stream->time_base);
        Write(AFile, packet);
        ff::av_packet_unref(packet);
    }
}

void TOutputPaths::FlushAudioOutput(AVFormatContext* AFile, TOutputStreamState& AOst)
{
    AVCodecContext* enc = AOst.Encoder;
    if (!AOst.EncodingNeeded || !enc)
        return;
    DrainResampler(AFile, AOst);
    if (enc->frame_size <= 1)
        return;
    const int enc_frame_bytes = 2 * enc->ch_layout.nb_channels;
    if (enc_frame_bytes > 0) {
        const size_t bytes = ff::av_fifo_can_read(AOst.AudioFifo.get());
        const int samples = static_cast<int>(bytes / enc_frame_bytes);
        if (samples > 0) {
            Grow(AudioBuffer, bytes);
            ff::av_fifo_read(AOst.AudioFifo.get(), AudioBuffer.data(), bytes);
            EncodeAudioSamples(AFile, AOst, AudioBuffer.data(), samples);
            AOst.SyncOpts += samples;
        }
    }
    SendAudio(AFile, AOst, nullptr);
}

} // namespace trevalux
