/*
 * Decodes a file ahead of a preview player on a background thread. Open picks the first decodable
 * video stream that is not an attached picture and the first audio stream. Start runs a thread
 * that reads and decodes ahead, turning pictures upright into RGB24 and sound into interleaved
 * 16-bit frames at the player's rate. Both queues are shared under one mutex. The player takes
 * from them with TakePicture, TakeSound and DropSound, whose emptied buffers return for reuse and
 * wake the thread. Seek empties the queues and posts a target that the thread acts on at its next
 * wait. Close stops and joins the thread and replaces the whole state.
 */
#include "engine/preview/preview_decoder.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/av/codec_objects.h"
#include "engine/av/input_context.h"
#include "engine/av/swr_context.h"
#include "engine/av/sws_context.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/libraries.h"
#include "engine/common/codec_lock.h"
#include "engine/common/display_turn.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/media_error.h"
#include "engine/transcode/picture_turn.h"

namespace trevalux {

namespace {

// How far the decode thread runs ahead of the player.
constexpr size_t kMaxPictures = 12;
// Full reports full at the first of three limits. A 1920x1080 RGB24 picture is 6220800 bytes, so
// eleven of them reach the byte limit of 67108864 before the count limit.
constexpr size_t kMaxPictureBytes = size_t(64) << 20;
// At a sound rate of 48000, the sound queue counts as full from 96000 frames.
constexpr int64_t kMaxSoundSeconds = 2;
// How far before a seek's target the demuxer is asked to land at most, when
// it landed after the target at first.
constexpr int64_t kMaxSeekBack = 16000000;

constexpr AVRational kMicroseconds = {1, 1000000};

// A chunk of decoded sound, interleaved, with the time of its first frame.
struct TSoundChunk {
    // Microseconds since the file's start time, like picture times.
    int64_t Time = 0;
    // Info.Channels values per frame.
    std::vector<int16_t> Samples;
    size_t Offset = 0; // frames already taken
};

// Opens the decoder for AStream; null when there is none or it fails.
TCodecContextPtr OpenDecoder(const AVStream* AStream)
{
    const AVCodec* codec = ff::avcodec_find_decoder(AStream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    TCodecContextPtr context(ff::avcodec_alloc_context3(codec));
    if (!context || ff::avcodec_parameters_to_context(context.get(), AStream->codecpar) < 0)
        return nullptr;
    context->pkt_timebase = AStream->time_base;
    context->thread_count = 0; // as many as the library finds useful
    // Opening and closing decoders, and probing streams in Open, all happen under CodecLock.
    std::lock_guard lock(CodecLock);
    if (ff::avcodec_open2(context.get(), codec, nullptr) < 0) {
        context.reset(); // closed under the lock, like every codec
        return nullptr;
    }
    return context;
}

} // namespace

struct TPreviewDecoder::TState {
    // Set by Open, read-only while the thread runs.
    TInputContextPtr Input;
    TCodecContextPtr Video;
    TCodecContextPtr Audio;
    int VideoIndex = -1;
    int AudioIndex = -1;
    int64_t StartTime = 0; // microseconds, the file's first time stamp
    // 40000 microseconds is 25 frames per second; Open replaces it when the stream's rate can be
    // guessed.
    int64_t FrameDuration = 40000;
    // How the pictures are turned to be seen upright: the video stream's
    // display matrix, as players and the probe read it.
    TPictureTurn Turn;
    TPreviewInfo Info;
    int32_t SoundRate = 0; // 0: sound is not decoded

    // The decode thread's own.
    TPacketPtr Packet;
    TFramePtr Frame;
    TFramePtr Held; // after a seek: the last picture before the target
    TSwsContextPtr Sws;
    // The settings the cached Sws was built for; a picture that differs in any of them rebuilds
    // it.
    int SwsWidth = 0, SwsHeight = 0, SwsFormat = -1, SwsRange = -1;
    std::vector<uint8_t> Stored; // a picture as stored, before it is turned (reused)
    TSwrContextPtr Swr;
    // The input settings the cached Swr was built for.
    int SwrRate = 0, SwrFormat = -1, SwrChannels = 0;
    int64_t SkipUntil = AV_NOPTS_VALUE; // after a seek: pictures before this are held back
    int64_t SoundSkipUntil = AV_NOPTS_VALUE; // after a seek: sound before this is dropped
    int64_t NextPictureTime = 0;
    int64_t NextSoundTime = 0;
    // A seek that landed after its target goes back further: by SeekBack
    // before the target, doubled each time, up to kMaxSeekBack.
    int64_t SeekBack = 0;
    // Set by OnPicture when a seek landed too late; ReadOne acts on it once the current packet is
    // released, and frames decoded meanwhile are ignored.
    bool Reseek = false;
    bool FirstAfterSeek = true; // the next picture is the one a seek (or the start) lands on

    // Shared with the caller, under Mutex.
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Stop = false;
    bool SeekPending = false;
    int64_t SeekTarget = 0;
    bool Eof = false;
    std::deque<TPreviewPicture> Pictures;
    // The front picture is where a seek landed: it is shown at once, even
    // when the target lies before the first picture of the file.
    bool LandingFront = false;
    // Sum of the Rgb sizes of the queued pictures.
    size_t PictureBytes = 0;
    std::vector<std::vector<uint8_t>> FreeBuffers;
    std::deque<TSoundChunk> Sound;
    std::vector<std::vector<int16_t>> FreeSound; // buffers of taken chunks, for reuse
    // Frames still to be taken across Sound, leaving out each chunk's Offset.
    size_t SoundFrames = 0;

    std::thread Thread;

    // Codecs are freed under CodecLock; Close joins the thread before a state is destroyed.
    ~TState()
    {
        std::lock_guard lock(CodecLock);
        Video.reset();
        Audio.reset();
    }

    bool Full() const
    {
        if (Pictures.size() >= kMaxPictures || PictureBytes >= kMaxPictureBytes)
            return true;
        return SoundRate > 0 && SoundFrames >= static_cast<size_t>(SoundRate * kMaxSoundSeconds);
    }

    void Run();
    bool ReadOne();
    void Drain();
    void DoSeek(int64_t ATarget, int64_t ABefore);
    void Decode(AVCodecContext* AContext, const AVPacket* APacket, int AIndex);
    int64_t FrameTime(const AVFrame* AFrame, int AIndex, int64_t AFallback) const;
    void OnPicture(AVFrame* AFrame);
    void DeliverPicture(const AVFrame* AFrame, int64_t ATime);
    void OnSound(const AVFrame* AFrame);
};

// A pending seek is served before any reading, and it clears Eof; after the end is reached, the
// thread only wakes for a seek or a stop.
void TPreviewDecoder::TState::Run()
{
    try {
        for (;;) {
            int64_t seek = -1;
            {
                std::unique_lock lock(Mutex);
                Wake.wait(lock, [this] { return Stop || SeekPending || (!Eof && !Full()); });
                if (Stop)
                    return;
                if (SeekPending) {
                    seek = SeekTarget;
                    SeekPending = false;
                    Eof = false;
                }
            }
            // A new seek starts without the widening left from the last one.
            if (seek >= 0) {
                SeekBack = 0;
                DoSeek(seek, 0);
                continue;
            }
            if (!ReadOne()) {
                Drain();
                std::lock_guard lock(Mutex);
                Eof = true;
            }
        }
    } catch (...) {
        // An allocation failure ends the stream; the player sees its end.
        std::lock_guard lock(Mutex);
        Eof = true;
    }
}

// Packets of other streams, and sound packets while sound is off, are read and dropped. EAGAIN
// counts as a read, so the loop simply tries again; false comes only at the end of the file or on
// a read error.
bool TPreviewDecoder::TState::ReadOne()
{
    const int err = ff::av_read_frame(Input.get(), Packet.get());
    if (err == AVERROR(EAGAIN))
        return true;
    if (err < 0)
        return false;
    if (Packet->stream_index == VideoIndex)
        Decode(Video.get(), Packet.get(), VideoIndex);
    else if (Packet->stream_index == AudioIndex && SoundRate > 0)
        Decode(Audio.get(), Packet.get(), AudioIndex);
    ff::av_packet_unref(Packet.get());
    // SkipUntil still holds the original target, since OnPicture returned before clearing it.
    if (Reseek) {
        Reseek = false;
        {
            // The sound queued so far came from the overshot position.
            std::lock_guard lock(Mutex);
            Sound.clear();
            SoundFrames = 0;
        }
        DoSeek(SkipUntil, SeekBack);
    }
    return true;
}

// The end of the file: what the decoders still hold, and the picture a seek
// past the last one kept back.
void TPreviewDecoder::TState::Drain()
{
    // A null packet makes Decode drain the decoder; the flush in the next DoSeek makes it accept
    // packets again.
    if (Video)
        Decode(Video.get(), nullptr, VideoIndex);
    if (Audio && SoundRate > 0)
        Decode(Audio.get(), nullptr, AudioIndex);
    // Held's format is -1 once the frame is unreferenced, so this is true only when a picture was
    // kept back.
    if (SkipUntil != AV_NOPTS_VALUE && Held->format >= 0)
        DeliverPicture(Held.get(), FrameTime(Held.get(), VideoIndex, NextPictureTime));
    SkipUntil = AV_NOPTS_VALUE;
}

void TPreviewDecoder::TState::DoSeek(int64_t ATarget, int64_t ABefore)
{
    // Targets are relative to the file start; adding StartTime makes them absolute in AV_TIME_BASE
    // units. For example, a 10 s target, a SeekBack of 2 s and a StartTime of 1.4 s give 9400000.
    // With the backward flag the demuxer lands at or before that point, and the fallback accepts
    // any position.
    const int64_t ts = std::max<int64_t>(ATarget - ABefore, 0) + StartTime;
    if (ff::av_seek_frame(Input.get(), -1, ts, AVSEEK_FLAG_BACKWARD) < 0)
        ff::avformat_seek_file(Input.get(), -1, INT64_MIN, ts, INT64_MAX, 0);
    for (AVCodecContext* context : {Video.get(), Audio.get()}) {
        if (context)
            ff::avcodec_flush_buffers(context);
    }
    Swr.reset(); // its delayed samples belong to the old position
    ff::av_frame_unref(Held.get());
    // Without video, no picture is held back and only sound is trimmed.
    SkipUntil = Video ? ATarget : AV_NOPTS_VALUE;
    FirstAfterSeek = true;
    SoundSkipUntil = ATarget;
    // Fallback times for the first frames that carry no time stamp.
    NextPictureTime = ATarget;
    NextSoundTime = ATarget;
}

// With a null packet, frames are received even when the send fails, which drains what the decoder
// still holds.
void TPreviewDecoder::TState::Decode(AVCodecContext* AContext, const AVPacket* APacket, int AIndex)
{
    // A packet the decoder refuses is skipped, as a damaged one would be.
    if (ff::avcodec_send_packet(AContext, APacket) < 0 && APacket)
        return;
    while (ff::avcodec_receive_frame(AContext, Frame.get()) >= 0) {
        if (AIndex == VideoIndex)
            OnPicture(Frame.get());
        else
            OnSound(Frame.get());
        // Frame is reused for every frame received and must be empty before the next receive.
        ff::av_frame_unref(Frame.get());
    }
}

// A time base of 1/90000, a time stamp of 900000 and a start time of 0 give 10000000 microseconds.
int64_t TPreviewDecoder::TState::FrameTime(const AVFrame* AFrame, int AIndex, int64_t AFallback) const
{
    const int64_t pts = AFrame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        return AFallback;
    return ff::av_rescale_q(pts, Input->streams[AIndex]->time_base, kMicroseconds) - StartTime;
}

void TPreviewDecoder::TState::OnPicture(AVFrame* AFrame)
{
    if (Reseek)
        return; // the rest of this packet is from the wrong place
    const int64_t time = FrameTime(AFrame, VideoIndex, NextPictureTime);
    // Also the fallback time for a next picture without a time stamp.
    NextPictureTime = time + FrameDuration;
    if (SkipUntil != AV_NOPTS_VALUE) {
        // The picture on screen at the target is the last one that starts at
        // or before it.
        if (time < SkipUntil) {
            ff::av_frame_unref(Held.get());
            ff::av_frame_ref(Held.get(), AFrame);
            return;
        }
        // Landed after the target (an inexact index, or pictures that need
        // the group before): start again from further back.
        if (time > SkipUntil + FrameDuration / 2 && Held->format < 0 && SkipUntil > 0
            && SeekBack < kMaxSeekBack) {
            SeekBack = SeekBack ? SeekBack * 2 : 1000000;
            Reseek = true;
            return;
        }
        // At 25 frames per second and a target of 10.02 s, the picture at 10.00 s is held and then
        // delivered when the one at 10.04 s arrives. With a target of exactly 10.00 s, the held
        // 9.96 s picture is dropped, because the 10.00 s picture starts at the target.
        if (time > SkipUntil && Held->format >= 0)
            DeliverPicture(Held.get(), FrameTime(Held.get(), VideoIndex, SkipUntil));
        ff::av_frame_unref(Held.get());
        SkipUntil = AV_NOPTS_VALUE;
    }
    DeliverPicture(AFrame, time);
}

// Converts at the same size into full-range RGB24; a frame with no size, or one the scaler cannot
// take, is skipped.
void TPreviewDecoder::TState::DeliverPicture(const AVFrame* AFrame, int64_t ATime)
{
    const int width = AFrame->width;
    const int height = AFrame->height;
    if (width <= 0 || height <= 0)
        return;
    // Only JPEG range is treated as full; every other value, unspecified among them, is treated as
    // limited.
    const int range = AFrame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (!Sws || width != SwsWidth || height != SwsHeight || AFrame->format != SwsFormat
        || range != SwsRange) {
        Sws.reset(ff::sws_alloc_context());
        if (!Sws)
            return;
        SwsContext* sws = Sws.get();
        ff::av_opt_set_int(sws, "srcw", width, 0);
        ff::av_opt_set_int(sws, "srch", height, 0);
        ff::av_opt_set_int(sws, "src_format", AFrame->format, 0);
        ff::av_opt_set_int(sws, "dstw", width, 0);
        ff::av_opt_set_int(sws, "dsth", height, 0);
        ff::av_opt_set_int(sws, "dst_format", AV_PIX_FMT_RGB24, 0);
        ff::av_opt_set_int(sws, "src_range", range, 0);
        ff::av_opt_set_int(sws, "dst_range", 1, 0);
        ff::av_opt_set_int(sws, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
        if (ff::sws_init_context(sws, nullptr, nullptr) < 0) {
            Sws.reset();
            return;
        }
        SwsWidth = width;
        SwsHeight = height;
        SwsFormat = AFrame->format;
        SwsRange = range;
    }

    TPreviewPicture picture;
    {
        std::lock_guard lock(Mutex);
        // A buffer given back by the player is reused; resize keeps its memory when the size stays
        // the same.
        if (!FreeBuffers.empty()) {
            picture.Rgb = std::move(FreeBuffers.back());
            FreeBuffers.pop_back();
        }
    }
    const size_t line = static_cast<size_t>(width) * 3;
    const size_t bytes = line * static_cast<size_t>(height);
    picture.Rgb.resize(bytes);
    TurnedSize(Turn, width, height, picture.Width, picture.Height);
    picture.Time = ATime;
    // A picture to be turned is converted into Stored first, then turned
    // into the picture's own buffer.
    const bool turned = !Turn.IsIdentity();
    if (turned)
        Stored.resize(bytes);
    uint8_t* planes[4] = {turned ? Stored.data() : picture.Rgb.data(), nullptr, nullptr, nullptr};
    const int lines[4] = {static_cast<int>(line), 0, 0, 0};
    ff::sws_scale(Sws.get(), AFrame->data, AFrame->linesize, 0, height, planes, lines);
    if (turned) {
        TPicturePlanes stored;
        stored.data[0] = Stored.data();
        stored.linesize[0] = lines[0];
        TPicturePlanes upright;
        upright.data[0] = picture.Rgb.data();
        // Lines of the upright picture are as long as its own width.
        upright.linesize[0] = picture.Width * 3;
        // A picture that cannot be turned is dropped together with its buffer.
        if (TurnPicture(upright, stored, AV_PIX_FMT_RGB24, width, height, Turn) < 0)
            return;
    }

    std::lock_guard lock(Mutex);
    if (SeekPending || Stop)
        return; // the player has moved on
    // Seek empties the queue, so the landing picture normally finds it empty; LandingFront lets
    // TakePicture hand that picture out even when its time is ahead of the player's clock.
    if (FirstAfterSeek) {
        LandingFront = Pictures.empty();
        FirstAfterSeek = false;
    }
    PictureBytes += picture.Rgb.size();
    Pictures.push_back(std::move(picture));
}

// Converts sound to Info.Channels interleaved 16-bit channels at SoundRate, and trims sound before
// a seek target.
void TPreviewDecoder::TState::OnSound(const AVFrame* AFrame)
{
    if (Reseek)
        return;
    const int64_t time = FrameTime(AFrame, AudioIndex, NextSoundTime);
    AVChannelLayout in_layout {};
    // A layout with no order or no channels is replaced by the default layout for its channel
    // count, with at least one channel.
    if (AFrame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || AFrame->ch_layout.nb_channels <= 0)
        ff::av_channel_layout_default(&in_layout, std::max(AFrame->ch_layout.nb_channels, 1));
    else
        ff::av_channel_layout_copy(&in_layout, &AFrame->ch_layout);
    const int in_channels = in_layout.nb_channels;
    // Rebuilt whenever the input rate, format or channel count changes, which discards the samples
    // the old resampler still held.
    if (!Swr || AFrame->sample_rate != SwrRate || AFrame->format != SwrFormat || in_channels != SwrChannels) {
        AVChannelLayout out_layout {};
        ff::av_channel_layout_default(&out_layout, Info.Channels);
        SwrContext* raw = nullptr;
        ff::swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_S16, SoundRate, &in_layout,
            static_cast<AVSampleFormat>(AFrame->format), AFrame->sample_rate, 0, nullptr);
        Swr.reset(raw);
        ff::av_channel_layout_uninit(&out_layout);
        if (!Swr || ff::swr_init(Swr.get()) < 0) {
            Swr.reset();
            ff::av_channel_layout_uninit(&in_layout);
            return;
        }
        SwrRate = AFrame->sample_rate;
        SwrFormat = AFrame->format;
        SwrChannels = in_channels;
    }
    ff::av_channel_layout_uninit(&in_layout);

    TSoundChunk chunk;
    // An upper bound on the output frames, counting what the resampler still holds.
    const int room = ff::swr_get_out_samples(Swr.get(), AFrame->nb_samples);
    if (room <= 0)
        return;
    {
        std::lock_guard lock(Mutex);
        if (!FreeSound.empty()) {
            chunk.Samples = std::move(FreeSound.back());
            FreeSound.pop_back();
        }
    }
    chunk.Samples.resize(static_cast<size_t>(room) * static_cast<size_t>(Info.Channels));
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(chunk.Samples.data())};
    const int frames = ff::swr_convert(
        Swr.get(), out, room, const_cast<const uint8_t**>(AFrame->extended_data), AFrame->nb_samples);
    if (frames <= 0)
        return;
    chunk.Samples.resize(static_cast<size_t>(frames) * static_cast<size_t>(Info.Channels));
    // For example, 1024 frames at 48000 Hz add 21333 microseconds.
    NextSoundTime = time + int64_t(frames) * 1000000 / SoundRate;
    // Sound from before a seek's target is cut off at the target.
    if (SoundSkipUntil != AV_NOPTS_VALUE) {
        // A chunk that ends at or before the target is dropped whole, and the trimming waits for
        // the next chunk.
        if (NextSoundTime <= SoundSkipUntil)
            return;
        // A chunk at 9.99 s against a target of 10 s at 48000 Hz skips its first 480 frames.
        if (time < SoundSkipUntil) {
            chunk.Offset = std::min(static_cast<size_t>(frames),
                static_cast<size_t>((SoundSkipUntil - time) * SoundRate / 1000000));
        }
        SoundSkipUntil = AV_NOPTS_VALUE;
    }
    chunk.Time = time;
    {
        std::lock_guard lock(Mutex);
        if (SeekPending || Stop)
            return;
        // Only the frames past the trimmed start count.
        SoundFrames += static_cast<size_t>(frames) - chunk.Offset;
        Sound.push_back(std::move(chunk));
    }
}

// ---- the caller's side ----------------------------------------------------

TPreviewDecoder::TPreviewDecoder()
    : State(std::make_unique<TState>())
{
}

// Close joins the thread, so destroying a running decoder waits for the thread to end.
TPreviewDecoder::~TPreviewDecoder()
{
    Close();
}

bool TPreviewDecoder::IsOpen() const
{
    return State->Input != nullptr;
}

const TPreviewInfo& TPreviewDecoder::Info() const
{
    return State->Info;
}

// The stop flag is set under the mutex before the wake, so the thread cannot miss it between its
// check and its wait. After the join a fresh state replaces the old one, which invalidates any
// reference returned by Info.
void TPreviewDecoder::Close()
{
    if (State->Thread.joinable()) {
        {
            std::lock_guard lock(State->Mutex);
            State->Stop = true;
        }
        State->Wake.notify_all();
        State->Thread.join();
    }
    State = std::make_unique<TState>();
}

bool TPreviewDecoder::Open(const std::string& AFileName)
{
    // Throws only when the libraries are not loaded; every other failure returns false with
    // FLastError set.
    if (!LibrariesLoaded())
        throw FFMpegException("LibAVCodec not loaded.");
    Close();
    TState& s = *State;

    AVFormatContext* raw = ff::avformat_alloc_context();
    if (!raw) {
        FLastError = MediaErrorText(AFileName, AVERROR(ENOMEM));
        return false;
    }
    // On failure the library frees the context and nulls raw, so Input stays empty and IsOpen
    // reports false.
    const int err = ff::avformat_open_input(&raw, AFileName.c_str(), nullptr, nullptr);
    s.Input.reset(raw);
    if (err < 0) {
        FLastError = MediaErrorText(AFileName, err);
        return false;
    }
    int info_err = 0;
    {
        // Probing may open decoders, so it runs under the same lock as every codec open.
        std::lock_guard lock(CodecLock);
        info_err = ff::avformat_find_stream_info(s.Input.get(), nullptr);
    }
    if (info_err < 0) {
        FLastError = AFileName + ": could not find codec parameters";
        Close();
        return false;
    }

    AVFormatContext* ic = s.Input.get();
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* stream = ic->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        // A stream whose decoder fails leaves its index at -1, so a later stream of the same type
        // is tried.
        if (type == AVMEDIA_TYPE_VIDEO && s.VideoIndex < 0
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if ((s.Video = OpenDecoder(stream)))
                s.VideoIndex = static_cast<int>(i);
        } else if (type == AVMEDIA_TYPE_AUDIO && s.AudioIndex < 0) {
            if ((s.Audio = OpenDecoder(stream)))
                s.AudioIndex = static_cast<int>(i);
        }
    }
    if (s.VideoIndex < 0 && s.AudioIndex < 0) {
        FLastError = AFileName + ": no stream that can be decoded";
        Close();
        return false;
    }

    TPreviewInfo& info = s.Info;
    // duration is in AV_TIME_BASE units (microseconds); -1 means unknown.
    info.DurationMs = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration / 1000;
    s.StartTime = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
    if (s.VideoIndex >= 0) {
        AVStream* stream = ic->streams[s.VideoIndex];
        info.HasVideo = true;
        s.Turn = DisplayTurnOf(stream);
        TurnedSize(s.Turn, s.Video->width, s.Video->height, info.Width, info.Height);
        AVRational sar = stream->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0)
            sar = stream->codecpar->sample_aspect_ratio;
        sar = TurnedSampleAspect(s.Turn, sar);
        // For example, 720x576 with a sample aspect of 16:15 gives 720 * 16/15 / 576 = 1.333.
        const double pixel = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
        info.DisplayAspect = info.Height > 0 ? info.Width * pixel / info.Height : 0.0;
        const AVRational rate = ff::av_guess_frame_rate(ic, stream, nullptr);
        if (rate.num > 0 && rate.den > 0) {
            info.FrameRate = av_q2d(rate);
            // One frame in microseconds, rounded: 25 fps gives 40000, and 30000/1001 gives 33367.
            s.FrameDuration = ff::av_rescale_q(1, av_inv_q(rate), kMicroseconds);
        }
    }
    if (s.AudioIndex >= 0) {
        info.HasAudio = true;
        info.SampleRate = s.Audio->sample_rate;
        // Sound is delivered as mono for mono sources and as stereo for every other layout.
        info.Channels = s.Audio->ch_layout.nb_channels >= 2 ? 2 : 1;
    }
    s.Packet.reset(ff::av_packet_alloc());
    s.Frame.reset(ff::av_frame_alloc());
    s.Held.reset(ff::av_frame_alloc());
    // Drain and OnPicture read Held's format and every decode uses Packet and Frame, so all three
    // must exist before Start.
    if (!s.Packet || !s.Frame || !s.Held) {
        FLastError = MediaErrorText(AFileName, AVERROR(ENOMEM));
        Close();
        return false;
    }
    FLastError.clear();
    return true;
}

// Does nothing unless the file is open and the thread not yet started. An ASampleRate of 0 or
// less, or a file without sound, leaves sound undecoded for the thread's whole life.
void TPreviewDecoder::Start(int32_t ASampleRate)
{
    TState& s = *State;
    if (!s.Input || s.Thread.joinable())
        return;
    s.SoundRate = s.Info.HasAudio && ASampleRate > 0 ? ASampleRate : 0;
    // The thread holds a reference to this state; Close joins it before the state is replaced.
    s.Thread = std::thread([&s] { s.Run(); });
}

void TPreviewDecoder::Seek(int64_t ATimeUs)
{
    TState& s = *State;
    {
        std::lock_guard lock(s.Mutex);
        s.SeekPending = true;
        // Negative times become 0. When several seeks come before the thread wakes, only the last
        // target counts, and a seek made before Start is served first once the thread runs.
        s.SeekTarget = std::max<int64_t>(ATimeUs, 0);
        // Picture buffers go back to FreeBuffers; sound buffers are dropped with their chunks.
        for (TPreviewPicture& picture : s.Pictures)
            s.FreeBuffers.push_back(std::move(picture.Rgb));
        s.Pictures.clear();
        s.LandingFront = false;
        s.PictureBytes = 0;
        s.Sound.clear();
        s.SoundFrames = 0;
    }
    s.Wake.notify_all();
}

// Pops every picture due by AUntilUs and keeps only the last one in APicture, so late pictures are
// skipped: with pictures at 0, 40 and 80 ms and AUntilUs at 90 ms, the one at 80 ms is returned.
// APicture's previous buffer goes back for reuse, and when nothing is due APicture is left
// untouched.
bool TPreviewDecoder::TakePicture(int64_t AUntilUs, TPreviewPicture& APicture)
{
    TState& s = *State;
    bool taken = false;
    {
        std::lock_guard lock(s.Mutex);
        // A landing picture is taken whatever its time; after it, the ordinary rule applies.
        while (!s.Pictures.empty() && (s.Pictures.front().Time <= AUntilUs || s.LandingFront)) {
            s.LandingFront = false;
            TPreviewPicture& next = s.Pictures.front();
            s.PictureBytes -= next.Rgb.size();
            std::swap(APicture, next);
            if (!next.Rgb.empty())
                s.FreeBuffers.push_back(std::move(next.Rgb));
            s.Pictures.pop_front();
            taken = true;
        }
    }
    if (taken)
        s.Wake.notify_all();
    return taken;
}

// Copies up to AMaxFrames interleaved frames into ASamples, which needs room for AMaxFrames times
// Info.Channels values; ATime is set only when a frame is copied, to the time of the first one.
size_t TPreviewDecoder::TakeSound(int16_t* ASamples, size_t AMaxFrames, int64_t& ATime)
{
    TState& s = *State;
    const size_t channels = static_cast<size_t>(std::max(s.Info.Channels, 1));
    size_t done = 0;
    {
        std::lock_guard lock(s.Mutex);
        while (done < AMaxFrames && !s.Sound.empty()) {
            TSoundChunk& chunk = s.Sound.front();
            const size_t available = chunk.Samples.size() / channels - chunk.Offset;
            const size_t count = std::min(available, AMaxFrames - done);
            // A chunk at 10 s with an offset of 480 at 48000 Hz gives 10010000.
            if (done == 0)
                ATime = chunk.Time + int64_t(chunk.Offset) * 1000000 / std::max(s.SoundRate, 1);
            std::copy_n(
                chunk.Samples.data() + chunk.Offset * channels, count * channels, ASamples + done * channels);
            chunk.Offset += count;
            done += count;
            s.SoundFrames -= count;
            // An exhausted chunk's buffer goes back to FreeSound for OnSound to reuse.
            if (chunk.Offset * channels >= chunk.Samples.size()) {
                s.FreeSound.push_back(std::move(chunk.Samples));
                s.Sound.pop_front();
            }
        }
    }
    if (done > 0)
        s.Wake.notify_all();
    return done;
}

// Drops only whole chunks that end at or before AUntilUs; a chunk reaching past it is kept whole
// for TakeSound.
void TPreviewDecoder::DropSound(int64_t AUntilUs)
{
    TState& s = *State;
    const size_t channels = static_cast<size_t>(std::max(s.Info.Channels, 1));
    {
        std::lock_guard lock(s.Mutex);
        while (!s.Sound.empty()) {
            TSoundChunk& chunk = s.Sound.front();
            const size_t frames = chunk.Samples.size() / channels;
            const int64_t end = chunk.Time + int64_t(frames) * 1000000 / std::max(s.SoundRate, 1);
            if (end > AUntilUs)
                break;
            s.SoundFrames -= frames - chunk.Offset;
            s.FreeSound.push_back(std::move(chunk.Samples));
            s.Sound.pop_front();
        }
    }
    s.Wake.notify_all();
}

size_t TPreviewDecoder::QueuedSoundFrames() const
{
    std::lock_guard lock(State->Mutex);
    return State->SoundFrames;
}

bool TPreviewDecoder::Drained() const
{
    std::lock_guard lock(State->Mutex);
    // Eof alone is not enough: the player has reached the end only once both queues are empty and
    // no seek is waiting.
    return State->Eof && !State->SeekPending && State->Pictures.empty() && State->Sound.empty();
}

} // namespace trevalux
