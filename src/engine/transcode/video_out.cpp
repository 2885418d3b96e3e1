// The video output path: deinterlacing and hooks once per decoded picture,
// then per output stream the sync decision, crop view, scaling into the inner
// rectangle, padding and encoding.
//
// Pictures reach the encoder as references, never as copies: the frame the
// encoder gets points at the decoded picture (or a crop view of it), at the
// working copy, or at the stream's TempPicture. Before the path writes into
// one of its own pictures it makes sure the encoder no longer holds it (an
// encoder that keeps pictures for B-frames leaves the old buffers to it and
// the path takes fresh ones; see TakeWritablePicture).
//
// The former "raw picture" muxers (pictures written without an encoder) no
// longer exist in the media libraries; every picture goes through its encoder.
#include <algorithm>
#include <cmath>

#include "engine/binding/ffmpeg_api.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/text_format.h"
#include "engine/options/option_state.h"
#include "engine/transcode/output_paths.h"
#include "engine/transcode/picture_turn.h"
#include "engine/transcode/quality_stats.h"
#include "engine/transcode/video_ops.h"
#include "engine/transcode/write_packet.h"

namespace trevalux {

namespace {

// Makes the buffers of one of the path's own pictures writable. Every writer
// here (scaler, pad, deinterlacer, hook copy) fills the whole picture, so
// when an encoder still holds the buffers, fresh ones of the same shape are
// taken instead of the copy av_frame_make_writable would make of content
// that is about to be overwritten.
bool TakeWritablePicture(AVFrame* APicture)
{
    if (ff::av_frame_is_writable(APicture))
        return true;
    const int format = APicture->format;
    const int width = APicture->width;
    const int height = APicture->height;
    ff::av_frame_unref(APicture);
    APicture->format = format;
    APicture->width = width;
    APicture->height = height;
    return ff::av_frame_get_buffer(APicture, 0) >= 0;
}

// A picture of the given shape from APool that nobody else holds. An
// encoder keeps a few pictures for its B-frames: the pool grows until one of
// its pictures is free again, so the steady state allocates nothing. A shape
// change starts the pool afresh (pictures an encoder holds stay alive through
// its own references). Null when no buffer could be had.
AVFrame* TakePooledPicture(std::vector<TFramePtr>& APool, AVPixelFormat AFormat, int AWidth, int AHeight)
{
    constexpr size_t kMostPictures = 8;
    if (!APool.empty()
        && (APool.front()->format != AFormat || APool.front()->width != AWidth
            || APool.front()->height != AHeight))
        APool.clear();
    for (TFramePtr& picture : APool)
        if (ff::av_frame_is_writable(picture.get()))
            return picture.get();
    if (APool.size() >= kMostPictures)
        return TakeWritablePicture(APool.front().get()) ? APool.front().get() : nullptr;
    TFramePtr picture(ff::av_frame_alloc());
    if (!picture)
        return nullptr;
    picture->format = AFormat;
    picture->width = AWidth;
    picture->height = AHeight;
    if (ff::av_frame_get_buffer(picture.get(), 0) < 0)
        return nullptr;
    APool.push_back(std::move(picture));
    return APool.back().get();
}

// What the outputs read of a decoded picture besides its pixels, for the
// picture turned from it. Side data stays behind: copying it would allocate
// for every picture, and a display matrix there describes the stored picture.
void CopyPictureProperties(AVFrame* ADest, const AVFrame* ASource)
{
    ADest->pts = ASource->pts;
    ADest->pkt_dts = ASource->pkt_dts;
    ADest->best_effort_timestamp = ASource->best_effort_timestamp;
    ADest->pkt_duration = ASource->pkt_duration;
    ADest->key_frame = ASource->key_frame;
    ADest->pict_type = ASource->pict_type;
    ADest->quality = ASource->quality;
    ADest->repeat_pict = ASource->repeat_pict;
    ADest->interlaced_frame = ASource->interlaced_frame;
    ADest->top_field_first = ASource->top_field_first;
    ADest->sample_aspect_ratio = ASource->sample_aspect_ratio;
    ADest->color_range = ASource->color_range;
    ADest->color_primaries = ASource->color_primaries;
    ADest->color_trc = ASource->color_trc;
    ADest->colorspace = ASource->colorspace;
}

TPicturePlanes PlanesOf(const AVFrame* AFrame)
{
    TPicturePlanes planes;
    for (int p = 0; p < 4; ++p) {
        planes.data[p] = AFrame->data[p];
        planes.linesize[p] = AFrame->linesize[p];
    }
    return planes;
}

// Whether APicture still has the geometry the output was set up for: the
// scaler (or, without one, the encoder with its pads) reads a fixed number of
// rows and columns from the crop position, which a picture that shrank or
// changed its pixel format mid-stream does not have.
bool PictureFits(const AVFrame* APicture, const TOutputStreamState& AOst, const AVCodecContext* AEncoder)
{
    int width = 0;
    int height = 0;
    int format = AV_PIX_FMT_NONE;
    if (AOst.VideoResample) {
        width = AOst.ResampleWidth;
        height = AOst.ResampleHeight;
        format = AOst.ResampleFormat;
    } else {
        width = AEncoder->width - (AOst.VideoPad ? AOst.PadLeftColumns + AOst.PadRightColumns : 0);
        height = AEncoder->height - (AOst.VideoPad ? AOst.PadTopRows + AOst.PadBottomRows : 0);
        format = AEncoder->pix_fmt;
    }
    const int left = AOst.VideoCrop ? AOst.CropLeftColumns : 0;
    const int top = AOst.VideoCrop ? AOst.CropTopRows : 0;
    return APicture->format == format && APicture->width >= left + width && APicture->height >= top + height;
}

} // namespace

void TOutputPaths::PreProcessVideoFrame(TInputStreamState& AIst, AVFrame* APicture, int64_t APts)
{
    ++HookFrameNumber;
    const int64_t pts = APts;
    bool hook = Hooks && Hooks->WantsPicture(AIst, pts, HookFrameNumber);
    // Deinterlacing works on the stored fields, so it comes before the turn;
    // the hooks see the upright picture. A turned picture is the path's own,
    // so the hooks need no copy of it.
    const bool turn = !AIst.Turn.IsIdentity();
    const bool copy_for_hooks = hook && !turn;
    if (Task.Deinterlace || copy_for_hooks)
        hook = MakeWorkingCopy(APicture, copy_for_hooks) && hook;
    if (turn && !TurnUpright(AIst, APicture))
        return;
    if (hook)
        Hooks->Process(APicture, pts, HookFrameNumber);
}

bool TOutputPaths::MakeWorkingCopy(AVFrame* APicture, bool AForHooks)
{
    const AVPixelFormat format = static_cast<AVPixelFormat>(APicture->format);
    const int width = APicture->width;
    const int height = APicture->height;
    // The working copy: reused while pictures keep their format and size.
    AVFrame* copy = HookPicture.get();
    bool ready = false;
    if (copy && copy->format == format && copy->width == width && copy->height == height) {
        ready = TakeWritablePicture(copy);
    } else {
        if (!copy)
            HookPicture.reset(copy = ff::av_frame_alloc());
        if (copy) {
            ff::av_frame_unref(copy);
            copy->format = format;
            copy->width = width;
            copy->height = height;
            ready = ff::av_frame_get_buffer(copy, 0) >= 0;
        }
    }
    if (!ready) {
        Task.Log(0, "hook buf malloc error.");
        return false;
    }

    bool use_copy = true;
    TPicturePlanes dst = PlanesOf(copy);
    if (Task.Deinterlace && DeinterlacePicture(dst, PlanesOf(APicture), format, width, height) < 0) {
        Task.Log(0, "deinterlace error.");
        // The hooks still get a private copy: the decoded picture may be a
        // reference the decoder predicts the next pictures from.
        use_copy = AForHooks;
        if (use_copy)
            ff::av_image_copy(copy->data, copy->linesize, const_cast<const uint8_t**>(APicture->data),
                APicture->linesize, format, width, height);
    } else if (!Task.Deinterlace) {
        ff::av_image_copy(copy->data, copy->linesize, const_cast<const uint8_t**>(APicture->data),
            APicture->linesize, format, width, height);
    }
    if (!use_copy)
        return true;
    // The caller's picture now refers to the processed copy, with its own
    // properties (time stamps, interlacing flags, quality) kept.
    if (ff::av_frame_copy_props(copy, APicture) < 0)
        return !AForHooks;
    ff::av_frame_unref(APicture);
    if (ff::av_frame_ref(APicture, copy) < 0)
        throw FFMpegException("hook buf malloc error.");
    return true;
}

bool TOutputPaths::TurnUpright(TInputStreamState& AIst, AVFrame* APicture)
{
    const TPictureTurn turn = AIst.Turn;
    const AVPixelFormat format = static_cast<AVPixelFormat>(APicture->format);
    const AVPixelFormat upright_format = TurnedPixelFormat(format, turn);
    int width = 0;
    int height = 0;
    TurnedSize(turn, APicture->width, APicture->height, width, height);
    AVFrame* upright = upright_format == AV_PIX_FMT_NONE
        ? nullptr
        : TakePooledPicture(AIst.TurnedPictures, upright_format, width, height);
    TPicturePlanes planes = upright ? PlanesOf(upright) : TPicturePlanes {};
    if (!upright
        || TurnPicture(planes, PlanesOf(APicture), format, APicture->width, APicture->height, turn) < 0) {
        // A picture the outputs were not set up for: none of it goes out.
        if (!TurnReported) {
            TurnReported = true;
            const char* name = ff::av_get_pix_fmt_name(format);
            Task.Log(0,
                Fmt("picture of %dx%d %s cannot be turned upright, skipped", APicture->width,
                    APicture->height, name ? name : "?"));
        }
        ff::av_frame_unref(APicture);
        return false;
    }
    CopyPictureProperties(upright, APicture);
    upright->sample_aspect_ratio = TurnedSampleAspect(turn, APicture->sample_aspect_ratio);
    // Turned a quarter, fields become columns; upside down, the bottom field
    // of an even number of lines comes first.
    if (turn.Swap)
        upright->interlaced_frame = 0;
    else if (turn.FlipY && height % 2 == 0)
        upright->top_field_first = !upright->top_field_first;
    ff::av_frame_unref(APicture);
    if (ff::av_frame_ref(APicture, upright) < 0)
        throw FFMpegException("Video encoding failed");
    return true;
}

int TOutputPaths::OutputVideoFrame(AVFormatContext* AFile, TOutputStreamState& AOst, const AVFrame* APicture,
    int64_t ASyncPts, float AInputQuality)
{
    AVCodecContext* enc = AOst.Encoder;
    const bool verbose = Task.Verbosity > 2;

    // 1. How many times the picture goes out.
    TVideoSyncInput sync;
    sync.SyncSeconds = static_cast<double>(ASyncPts - Task.StartTime) / 1000000.0;
    sync.TimeBase = enc->time_base.den ? static_cast<double>(enc->time_base.num) / enc->time_base.den : 0.0;
    sync.SyncOpts = AOst.SyncOpts;
    sync.VideoSync = Task.VideoSyncMethod;
    sync.Started = AOst.FrameNumber > 0;
    const TVideoSyncResult decision = DecideVideoSync(sync);
    int64_t count = decision.Count;
    AOst.SyncOpts = decision.SyncOpts;
    if (count == 0) {
        ++Counters.DropCount;
        if (verbose)
            Task.Log(1, "*** drop!");
    } else if (count > 1) {
        Counters.DupCount += static_cast<int32_t>(count - 1);
        if (verbose)
            Task.Log(1, Fmt("*** %d dup!", static_cast<int>(count - 1)));
    }
    count = std::min<int64_t>(
        count, static_cast<int64_t>(Task.MaxFrames[AVMEDIA_TYPE_VIDEO]) - AOst.FrameNumber);
    if (count <= 0)
        return 0;

    // 2. Geometry: crop view, scale into the inner rectangle, pad. A picture
    // that could not be turned upright was emptied and is left out.
    if (!APicture->data[0])
        return 0;
    if (!PictureFits(APicture, AOst, enc)) {
        if (!GeometryReported) {
            GeometryReported = true;
            const char* name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(APicture->format));
            Task.Log(0,
                Fmt("picture of %dx%d %s does not fit the output, skipped", APicture->width, APicture->height,
                    name ? name : "?"));
        }
        return 0;
    }
    const AVPixelFormat decoded_format = static_cast<AVPixelFormat>(APicture->format);
    TPicturePlanes formatted = PlanesOf(APicture);
    if (AOst.VideoCrop
        && CropPicture(formatted, formatted, decoded_format, AOst.CropTopRows, AOst.CropLeftColumns) < 0) {
        Task.Log(0, "error cropping picture");
        return 0;
    }
    TPicturePlanes final_picture = formatted;
    const TPicturePlanes* pad_source = &formatted;
    AVFrame* temp = AOst.TempPicture.get();
    const bool into_temp = AOst.VideoPad || AOst.VideoResample;
    if (into_temp && (!temp || !TakeWritablePicture(temp))) {
        Task.Log(0, AOst.VideoPad ? "error padding picture" : "error scaling picture");
        return 0;
    }
    TPicturePlanes scale_target;
    if (into_temp)
        scale_target = PlanesOf(temp);
    if (AOst.VideoPad) {
        final_picture = PlanesOf(temp);
        if (AOst.VideoResample
            && CropPicture(scale_target, final_picture, enc->pix_fmt, AOst.PadTopRows, AOst.PadLeftColumns)
                < 0) {
            Task.Log(0, "error padding picture");
            return 0;
        }
    }
    if (AOst.VideoResample) {
        pad_source = nullptr;
        final_picture = PlanesOf(temp);
        ff::sws_scale(AOst.ScaleContext.get(), formatted.data, formatted.linesize, 0, AOst.ResampleHeight,
            scale_target.data, scale_target.linesize);
    }
    if (AOst.VideoPad
        && PadPicture(final_picture, pad_source, enc->height, enc->width, enc->pix_fmt, AOst.PadTopRows,
               AOst.PadBottomRows, AOst.PadLeftColumns, AOst.PadRightColumns, Task.PadColor.data())
            < 0) {
        Task.Log(0, "error padding picture");
        return 0;
    }

    // 3. Encoding, count times.
    AVFrame* frame = AOst.EncodeFrame.get();
    const AVCodecContext* flags_source
        = Task.CodecOptions[AVMEDIA_TYPE_VIDEO] ? Task.CodecOptions[AVMEDIA_TYPE_VIDEO].get() : enc;
    const bool interlaced_coding
        = (flags_source->flags & (AV_CODEC_FLAG_INTERLACED_ME | AV_CODEC_FLAG_INTERLACED_DCT)) != 0;
    const float quality = Task.SameQuality ? AInputQuality : AOst.Quality;
    int encoded_size = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (StopRequested.load())
            break;
        ff::av_frame_unref(frame);
        if (ff::av_frame_ref(frame, into_temp ? temp : APicture) < 0)
            throw FFMpegException("Video encoding failed");
        for (int p = 0; p < 4; ++p) {
            frame->data[p] = final_picture.data[p];
            frame->linesize[p] = final_picture.linesize[p];
        }
        frame->format = enc->pix_fmt;
        frame->width = enc->width;
        frame->height = enc->height;
        frame->crop_top = frame->crop_bottom = frame->crop_left = frame->crop_right = 0;
        frame->sample_aspect_ratio = enc->sample_aspect_ratio;
        frame->interlaced_frame = APicture->interlaced_frame;
        frame->top_field_first = APicture->top_field_first;
        if (interlaced_coding && Task.TopFieldFirst != -1)
            frame->top_field_first = Task.TopFieldFirst;
        frame->quality = static_cast<int>(std::lrint(quality));
        frame->pict_type = Task.MeThreshold ? APicture->pict_type : AV_PICTURE_TYPE_NONE;
        frame->pts = AOst.SyncOpts;
        const int size = SendVideo(AFile, AOst, frame);
        ff::av_frame_unref(frame);
        if (size > 0)
            encoded_size = size;
        ++AOst.SyncOpts;
        ++AOst.FrameNumber;
    }
    return encoded_size;
}

int TOutputPaths::SendVideo(AVFormatContext* AFile, TOutputStreamState& AOst, const AVFrame* AFrame)
{
    AVCodecContext* enc = AOst.Encoder;
    AVPacket* packet = AOst.Packet.get();
    int sent = ff::avcodec_send_frame(enc, AFrame);
    int last_size = 0;
    for (;;) {
        const int ret = ff::avcodec_receive_packet(enc, packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            // A frame refused because packets were waiting goes in now.
            if (sent == AVERROR(EAGAIN)) {
                sent = ff::avcodec_send_frame(enc, AFrame);
                continue;
            }
            break;
        }
        if (ret < 0)
            throw FFMpegException("Video encoding failed");
        NoteQualityStats(AOst, packet);
        last_size = packet->size;
        Counters.VideoSize += packet->size;
        if (AOst.LogFile && enc->stats_out)
            ff::my_fprintf(AOst.LogFile.get(), "%s", enc->stats_out);
        packet->stream_index = AOst.Stream->index;
        ff::av_packet_rescale_ts(packet, enc->time_base, AOst.Stream->time_base);
        Write(AFile, packet);
        ff::av_packet_unref(packet);
    }
    if (sent < 0 && sent != AVERROR_EOF)
        throw FFMpegException("Video encoding failed");
    return last_size;
}

int TOutputPaths::FlushVideoOutput(AVFormatContext* AFile, TOutputStreamState& AOst)
{
    if (!AOst.EncodingNeeded || !AOst.Encoder)
        return 0;
    return SendVideo(AFile, AOst, nullptr);
}

} // namespace trevalux
