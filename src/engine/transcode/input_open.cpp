// Opening one input file of a task. The options applied so far shape the
// open (forced format and codecs, raw picture and sound parameters, start
// time, offsets, discards); afterwards the file's own stream parameters are
// copied back into the option state, so that an output created later
// inherits them unless its options say otherwise.
//
// What the demuxers once took as an opening-parameters record now goes to
// avformat_open_input as dictionary options (video_size, framerate,
// pixel_format, sample_rate, ch_layout); a demuxer ignores the ones it does
// not know. The stream analysis runs under CodecLock, which running
// conversions hold around their codec opens and closes.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/binding/ffmpeg_api.h"
#include "engine/common/codec_lock.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/file_size.h"
#include "engine/common/media_error.h"
#include "engine/common/text_format.h"
#include "engine/transcode/custom_ffmpeg.h"
#include "engine/transcode/encoder_names.h"
#include "engine/transcode/output_rules.h"
#include "engine/transcode/picture_turn.h"

namespace trevalux {

namespace {

// The file name's extension in lower case, from its last "." on ("" when the
// last path element has none).
std::string LowerExtension(const std::string& AFileName)
{
    const std::size_t slash = AFileName.find_last_of('/');
    const std::size_t dot = AFileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = AFileName.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// RealMedia decoders may report no pixel format although they decode to
// planar 4:2:0; such files are recognised by an extension that begins
// ".rmvb" (".rmvb", ".rmv", ".rm", ".r" or a bare ".").
bool IsRealMediaExtension(const std::string& AExtension)
{
    return !AExtension.empty() && std::string_view(".rmvb").starts_with(AExtension);
}

// With a program chosen, only the streams of that program describe the
// input: the others are discarded with their programs, so the analysis leaves
// them without parameters (a picture of 0x0) that must not replace the
// chosen program's.
bool InChosenProgram(const AVFormatContext* AContext, int AProgramId, unsigned AStream)
{
    if (AProgramId == 0 || AContext->nb_programs == 0)
        return true;
    for (unsigned p = 0; p < AContext->nb_programs; ++p) {
        const AVProgram* program = AContext->programs[p];
        if (program->id != AProgramId)
            continue;
        for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
            if (program->stream_index[k] == AStream)
                return true;
        }
    }
    return false;
}

int32_t ClampToInt32(int64_t AValue)
{
    return static_cast<int32_t>(std::clamp<int64_t>(
        AValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

AVCodecID TCustomFFmpeg::FindCodec(const std::string& AName, AVMediaType AType, bool AEncoder) const
{
    if (AEncoder)
        return FindEncoderId(AName, AType);
    if (AName.empty())
        return AV_CODEC_ID_NONE;
    const AVCodec* codec = ff::avcodec_find_decoder_by_name(AName.c_str());
    if (!codec)
        throw FFMpegException(Fmt("Unknown %s '%s'", "decoder", AName.c_str()));
    if (codec->type != AType)
        throw FFMpegException(Fmt("Invalid %s type '%s'", "decoder", AName.c_str()));
    return codec->id;
}

void TCustomFFmpeg::InputMediaTypes(bool& AHasVideo, bool& AHasAudio, bool& AHasSubtitle) const
{
    const TInputMediaTypes types = ScanInputMediaTypes(Options.InputFiles);
    AHasVideo = types.HasVideo;
    AHasAudio = types.HasAudio;
    AHasSubtitle = types.HasSubtitle;
}

void TCustomFFmpeg::ResetAfterInput()
{
    Options.VideoCodecName.clear();
    Options.AudioCodecName.clear();
    Options.SubtitleCodecName.clear();
    Options.InputFormat = nullptr;
    Options.OutputFormat = nullptr;
    Options.VideoChannel = 0;
    Options.RateEmulation = 0;
    Options.AutoRotate = 1;
}

TDictionary TCustomFFmpeg::InputOpeningParameters() const
{
    TDictionary params;
    if (Options.FrameRate.num > 0 && Options.FrameRate.den > 0)
        params.Set("framerate", Fmt("%d/%d", Options.FrameRate.num, Options.FrameRate.den).c_str());
    if (Options.AudioSampleRate > 0)
        params.Set("sample_rate", std::to_string(Options.AudioSampleRate).c_str());
    if (Options.AudioChannels > 0)
        params.Set("ch_layout", Fmt("%dc", Options.AudioChannels).c_str());
    if (Options.FrameWidth > 0 && Options.FrameHeight > 0)
        params.Set("video_size",
            Fmt("%dx%d", Options.FrameWidth + Options.PadLeft + Options.PadRight,
                Options.FrameHeight + Options.PadTop + Options.PadBottom)
                .c_str());
    if (Options.PixelFormat != AV_PIX_FMT_NONE) {
        if (const char* name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(Options.PixelFormat)))
            params.Set("pixel_format", name);
    }
    // Looping is a private option of the demuxers that can loop (image
    // sequences).
    if (Options.LoopInput)
        params.Set("loop", "1");
    return params;
}

void TCustomFFmpeg::TakeInputStreams(AVFormatContext* AFile, bool ARealMedia)
{
    for (unsigned i = 0; i < AFile->nb_streams; ++i) {
        AVStream* st = AFile->streams[i];
        AVCodecParameters* par = st->codecpar;
        if (par->codec_type < AVMEDIA_TYPE_UNKNOWN || par->codec_type >= AVMEDIA_TYPE_NB)
            throw FFMpegException("invalid codec_type");
        const bool described = InChosenProgram(AFile, Options.ProgramId, i);
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (Options.VideoDisable)
                st->discard = AVDISCARD_ALL;
            else if (Options.VideoDiscard)
                st->discard = static_cast<AVDiscard>(Options.VideoDiscard);
            if (described && !IsAttachedPicture(st))
                TakeVideoParameters(st, ARealMedia);
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (Options.AudioDisable)
                st->discard = AVDISCARD_ALL;
            if (!described)
                break;
            Options.AudioChannels = par->ch_layout.nb_channels;
            Options.AudioSampleRate = par->sample_rate;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (Options.SubtitleDisable)
                st->discard = AVDISCARD_ALL;
            break;
        default:
            break;
        }
    }
}

void TCustomFFmpeg::TakeVideoParameters(AVStream* AStream, bool ARealMedia)
{
    AVCodecParameters* par = AStream->codecpar;
    if (par->format == AV_PIX_FMT_NONE && ARealMedia)
        par->format = AV_PIX_FMT_YUV420P;
    // Size and aspect of the picture as it is shown: turned upright when the
    // stream asks for it (and "autorotate" is on).
    const TPictureTurn turn = Options.AutoRotate ? UprightTurnOf(AStream) : TPictureTurn {};
    if (Options.AutoRotate && turn.IsIdentity() && !DisplayTurnOf(AStream).IsIdentity())
        Log(0, Fmt("pictures of stream #%d cannot be turned upright; they stay as stored", AStream->index));
    int width = 0;
    int height = 0;
    TurnedSize(turn, par->width, par->height, width, height);
    Options.FrameHeight = height;
    Options.FrameWidth = width;
    // The codec's sample aspect, else the one the container declares.
    AVRational sar = par->sample_aspect_ratio;
    if (sar.num == 0)
        sar = AStream->sample_aspect_ratio;
    sar = TurnedSampleAspect(turn, sar);
    float aspect = 0.0f;
    if (sar.num != 0 && sar.den != 0 && height != 0)
        aspect = static_cast<float>(static_cast<double>(width) * sar.num / sar.den / height);
    if (aspect == 0.0f || !std::isfinite(aspect))
        Options.SetAspect(Fmt("%d:%d", width, height));
    else
        Options.FrameAspectRatio = aspect;
    Options.PixelFormat = par->format;
    Options.FrameRate = AStream->r_frame_rate;
}

bool TCustomFFmpeg::OpenInput(const std::string& AFileName)
{
    // Every step below throws FFMpegException with the text that ends up in
    // ErrorText; nothing is added then.
    TInputContextPtr ic;
    try {
        if (Options.InputFiles.size() >= static_cast<std::size_t>(kMaxFiles))
            throw FFMpegException(Fmt("%s: too many input files", AFileName.c_str()));

        ic.reset(ff::avformat_alloc_context());
        if (!ic)
            throw FFMpegException(MediaErrorText(AFileName, AVERROR(ENOMEM)));

        const AVCodecID video_id = FindCodec(Options.VideoCodecName, AVMEDIA_TYPE_VIDEO, false);
        const AVCodecID audio_id = FindCodec(Options.AudioCodecName, AVMEDIA_TYPE_AUDIO, false);

        TDictionary params = InputOpeningParameters();

        Options.CopyUsedOptions(ic.get(), Options.FormatOptions.get(), AV_OPT_FLAG_DECODING_PARAM);

        const AVCodecID subtitle_id = FindCodec(Options.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, false);
        // A "pgmyuv" format request reads image sequences as PGM-YUV pictures
        // unless a video codec is named.
        ic->video_codec_id
            = video_id == AV_CODEC_ID_NONE && Options.ImageFormatCompat ? AV_CODEC_ID_PGMYUV : video_id;
        ic->audio_codec_id = audio_id;
        ic->subtitle_codec_id = subtitle_id;

        if (std::string special = SpecialFileText(AFileName); !special.empty())
            throw FFMpegException(special);
        {
            // A failed open frees the context and leaves the pointer null.
            AVFormatContext* raw = ic.release();
            const int err
                = ff::avformat_open_input(&raw, AFileName.c_str(), Options.InputFormat, params.Address());
            ic.reset(raw);
            if (err < 0)
                throw FFMpegException(MediaErrorText(AFileName, err));
        }

        if (Options.ProgramId != 0) {
            for (unsigned i = 0; i < ic->nb_programs; ++i) {
                if (ic->programs[i]->id != Options.ProgramId)
                    ic->programs[i]->discard = AVDISCARD_ALL;
            }
        }

        int analysed;
        {
            std::lock_guard<std::mutex> lock(CodecLock);
            analysed = ff::avformat_find_stream_info(ic.get(), nullptr);
        }
        if (analysed < 0 && Options.Verbosity >= 0)
            throw FFMpegException(Fmt("%s: could not find codec parameters", AFileName.c_str()));

        // Start position: the "ss" time after the file's own start.
        int64_t timestamp = Options.StartTime;
        if (ic->start_time != AV_NOPTS_VALUE)
            timestamp += ic->start_time;
        if (Options.StartTime != 0) {
            (void)ff::av_seek_frame(ic.get(), -1, timestamp, AVSEEK_FLAG_BACKWARD);
            Options.StartTime = 0;
        }

        TakeInputStreams(ic.get(), IsRealMediaExtension(LowerExtension(AFileName)));

        // The task's total output duration is the longest input's unless the
        // recording time option sets it.
        if (ic->duration != AV_NOPTS_VALUE) {
            const int64_t duration_ms = ic->duration / 1000;
            if (Options.RecordingTimeMs < duration_ms)
                Options.RecordingTimeMs = ClampToInt32(duration_ms);
        }

        const int index = static_cast<int>(Options.InputFiles.size());
        Options.TsOffset[static_cast<std::size_t>(index)]
            = Options.CopyTimestamps ? Options.InputTsOffset : Options.InputTsOffset - timestamp;
        Options.InputRateEmulation.push_back(Options.RateEmulation != 0);
        Options.InputAutoRotate.push_back(Options.AutoRotate != 0);
        if (Options.Verbosity >= 0)
            ff::av_dump_format(ic.get(), index, AFileName.c_str(), 0);
        Options.InputFiles.push_back(std::move(ic));
        InputFileNames.push_back(AFileName);

        ResetAfterInput();
        return true;
    } catch (const FFMpegException& e) {
        // The per-file options are reset as after a success, and the context
        // (with the file, when it was opened) is released.
        ErrorText = e.what();
        ResetAfterInput();
        ic.reset();
        return false;
    }
}

} // namespace trevalux
