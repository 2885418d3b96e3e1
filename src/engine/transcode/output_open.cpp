// Output creation: OpenOutput and the three stream routines of the
// transcoder. A new output file gets its container format, the streams the
// option state and the inputs call for, each with an encoder context filled
// from the options (kept in OutputStreamSetups until the run opens it), its
// meta data and its open byte stream. The run writes the header later.
//
// Failure leaves the task as it was: the file is not added, its setups are
// dropped and a file opened for writing is closed again.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/binding/ffmpeg_api.h"
#include "engine/codecs/audio_encoder.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/media_error.h"
#include "engine/common/text_format.h"
#include "engine/transcode/custom_ffmpeg.h"
#include "engine/transcode/encoder_names.h"
#include "engine/transcode/output_rules.h"

namespace trevalux {

namespace {

// A context for a stream whose encoder is ACodec (null: none known yet, or a
// stream copy): the encoder's own defaults when there is one.
TCodecContextPtr NewEncoderContext(const AVCodec* ACodec, AVMediaType AType, AVCodecID AId)
{
    TCodecContextPtr ctx(ff::avcodec_alloc_context3(ACodec));
    if (!ctx)
        throw FFMpegException("Could not alloc stream");
    ctx->codec_type = AType;
    if (!ACodec)
        ctx->codec_id = AId;
    return ctx;
}

// The encoder a new stream of AType gets: none for a stream copy; the one
// named; without a name, when AGuess, the container's default for the file.
// AMR-NB has no encoder of the library's own in this build: the engine's
// adapter stands in for it (CreateAudioEncoder), so its codec stays null.
// Throws FFMpegException for a name that is no encoder of the type.
struct TEncoderChoice {
    const AVCodec* Codec = nullptr;
    AVCodecID Id = AV_CODEC_ID_NONE;
};

TEncoderChoice ChooseEncoder(
    AVMediaType AType, const std::string& AName, bool ACopy, bool AGuess, const AVFormatContext* AFile)
{
    TEncoderChoice choice;
    if (ACopy)
        return choice;
    if (AName.empty() && AGuess) {
        choice.Id = ff::av_guess_codec(AFile->oformat, nullptr, AFile->url, nullptr, AType);
        choice.Codec = choice.Id == AV_CODEC_ID_AMR_NB ? nullptr : ff::avcodec_find_encoder(choice.Id);
        return choice;
    }
    const TEncoderFound found = FindEncoderOfType(AName, AType);
    choice.Codec = found.Codec;
    choice.Id = found.Id;
    return choice;
}

// Adds the stream to AFile, describes it with the context's parameters and
// registers the setup. Last step of every stream routine, so that a failure
// before it leaves the file untouched.
void AddStream(TOutputStreamSetups& ASetups, AVFormatContext* AFile, TCodecContextPtr AEncoder, bool ACopy,
    float AQuality, const std::string& ALanguage)
{
    AVStream* st = ff::avformat_new_stream(AFile, nullptr);
    if (!st)
        throw FFMpegException("Could not alloc stream");
    st->id = static_cast<int>(AFile->nb_streams) - 1;
    ff::avcodec_parameters_from_context(st->codecpar, AEncoder.get());
    if (AEncoder->time_base.num > 0 && AEncoder->time_base.den > 0)
        st->time_base = AEncoder->time_base;
    st->sample_aspect_ratio = AEncoder->sample_aspect_ratio;
    TOutputStreamSetup& setup = ASetups.Add(AFile, st, std::move(AEncoder));
    setup.StreamCopy = ACopy;
    setup.Quality = AQuality;
    if (!ALanguage.empty())
        ff::av_dict_set(&setup.Stream->metadata, "language", StreamLanguage(ALanguage).c_str(), 0);
}

// A copy of a quantiser matrix in the library's memory; the context frees it.
uint16_t* MatrixCopy(const std::array<uint16_t, 64>& AMatrix)
{
    auto* m = static_cast<uint16_t*>(ff::av_malloc(sizeof(uint16_t) * AMatrix.size()));
    if (!m)
        throw FFMpegException("av_malloc fail");
    std::copy(AMatrix.begin(), AMatrix.end(), m);
    return m;
}

// True when AFileName names the same existing file as one of the inputs.
bool IsAnInput(const std::string& AFileName, const std::vector<std::string>& AInputs)
{
    std::error_code ec;
    if (!std::filesystem::exists(AFileName, ec))
        return false;
    for (const std::string& input : AInputs)
        if (std::filesystem::equivalent(AFileName, input, ec))
            return true;
    return false;
}

} // namespace

bool TCustomFFmpeg::OpenOutput(const std::string& AFileName)
{
    // The formats the options chose are for this one file, whatever happens.
    struct TFormatReset {
        TCustomFFmpeg& Task;
        ~TFormatReset()
        {
            Task.Options.OutputFormat = nullptr;
            Task.Options.InputFormat = nullptr;
        }
    } format_reset {*this};

    OutputStreamSetups.Prune(Options.OutputFiles);
    try {
        const AVOutputFormat* format = Options.OutputFormat
            ? Options.OutputFormat
            : ff::av_guess_format(nullptr, AFileName.c_str(), nullptr);
        if (!format)
            throw FFMpegException(Fmt("Unable to find a suitable output format for '%s'", AFileName.c_str()));
        AVFormatContext* raw = nullptr;
        const int err = ff::avformat_alloc_output_context2(&raw, format, nullptr, AFileName.c_str());
        TOutputContextPtr file(raw);
        if (err < 0 || !file)
            throw FFMpegException(MediaErrorText(AFileName, err < 0 ? err : AVERROR(ENOMEM)));
        // Streams registered for this file are dropped again unless it is added.
        struct TSetupGuard {
            TOutputStreamSetups& Setups;
            const AVFormatContext* File;
            bool Keep = false;
            ~TSetupGuard()
            {
                if (!Keep)
                    Setups.RemoveFile(File);
            }
        } setup_guard {OutputStreamSetups, file.get()};

        RefuseFeed(*format, AFileName);
        CreateOutputStreams(file.get(), *format);
        SetOutputMetadata(&file->metadata, OutputMetadata());
        OpenOutputByteStream(file.get(), *format, AFileName);
        SetMuxerOptions(file.get(), *format);

        setup_guard.Keep = true;
        Options.OutputFiles.push_back(std::move(file));
        OutputFileNames.push_back(AFileName);
        return true;
    } catch (const FFMpegException& e) {
        ErrorText = e.what();
        return false;
    }
}

void TCustomFFmpeg::RefuseFeed(const AVOutputFormat& AFormat, const std::string& AFileName)
{
    if (std::string_view(AFormat.name) != "ffm" || !AFileName.starts_with("http:"))
        return;
    // A feed: its stream list comes from the server. Only the failure to
    // reach it is handled; taking over a feed's streams is not supported.
    AVFormatContext* feed = nullptr;
    const int err = ff::avformat_open_input(&feed, AFileName.c_str(), nullptr, nullptr);
    TInputContextPtr feed_owner(feed);
    throw FFMpegException(MediaErrorText(AFileName, err < 0 ? err : AVERROR(ENOSYS)));
}

void TCustomFFmpeg::CreateOutputStreams(AVFormatContext* AFile, const AVOutputFormat& AFormat)
{
    std::optional<TInputMediaTypes> inputs;
    if (!Options.InputFiles.empty()) {
        try {
            inputs = ScanInputMediaTypes(Options.InputFiles);
        } catch (const std::exception& e) {
            throw FFMpegException(Fmt("check_audio_video_sub_inputs fail: %s", e.what()));
        }
    }
    TStreamRequest request;
    request.VideoCopy = Options.VideoStreamCopy != 0;
    request.AudioCopy = Options.AudioStreamCopy != 0;
    request.SubtitleCopy = Options.SubtitleStreamCopy != 0;
    request.VideoCodecNamed = !Options.VideoCodecName.empty();
    request.AudioCodecNamed = !Options.AudioCodecName.empty();
    request.SubtitleCodecNamed = !Options.SubtitleCodecName.empty();
    request.VideoDisabled = Options.VideoDisable != 0;
    request.AudioDisabled = Options.AudioDisable != 0;
    request.SubtitleDisabled = Options.SubtitleDisable != 0;
    const TOutputStreamChoice choice = ChooseOutputStreams(AFormat, request, inputs);

    auto create = [&](bool AWanted, void (TCustomFFmpeg::*AMake)(AVFormatContext*), const char* AFailText) {
        if (!AWanted)
            return;
        try {
            (this->*AMake)(AFile);
        } catch (const std::exception& e) {
            throw FFMpegException(Fmt(AFailText, e.what()));
        }
    };
    create(choice.Video, &TCustomFFmpeg::NewVideoStream, "new_video_stream fail: %s");
    create(choice.Audio, &TCustomFFmpeg::NewAudioStream, "new_audio_stream fail: %s");
    create(choice.Subtitle, &TCustomFFmpeg::NewSubtitleStream, "new_subtitle_stream fail: %s");
}

TOutputMetadata TCustomFFmpeg::OutputMetadata() const
{
    TOutputMetadata meta;
    meta.Title = Options.Title;
    meta.Author = Options.Author;
    meta.Copyright = Options.Copyright;
    meta.Comment = Options.Comment;
    meta.Album = Options.Album;
    meta.Genre = Options.Genre;
    meta.Year = Options.Year;
    meta.Track = Options.Track;
    meta.Timestamp = Options.RecordingTimestamp;
    return meta;
}

void TCustomFFmpeg::OpenOutputByteStream(
    AVFormatContext* AFile, const AVOutputFormat& AFormat, const std::string& AFileName)
{
    if ((AFormat.flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(AFile->url))
        throw FFMpegException(MediaErrorText(AFileName, AVERROR(EDOM)));
    if (AFormat.flags & AVFMT_NOFILE)
        return;
    // Opening for writing empties the file: never one of the inputs.
    if (IsAnInput(AFileName, InputFileNames))
        throw FFMpegException(Fmt("Could not open '%s'", AFileName.c_str()) + ": it is an input file");
    if (ff::avio_open(&AFile->pb, AFileName.c_str(), AVIO_FLAG_WRITE) < 0)
        throw FFMpegException(Fmt("Could not open '%s'", AFileName.c_str()));
}

void TCustomFFmpeg::SetMuxerOptions(AVFormatContext* AFile, const AVOutputFormat& AFormat)
{
    // Preload and the output loop count are options of only some muxers
    // (mpeg; gif); the others have nothing to set.
    AFile->max_delay = MuxerMicroseconds(Options.MuxMaxDelay);
    ff::av_opt_set_int(AFile, "preload", MuxerMicroseconds(Options.MuxPreload), AV_OPT_SEARCH_CHILDREN);
    ff::av_opt_set_int(AFile, "loop", Options.LoopOutput, AV_OPT_SEARCH_CHILDREN);
    // AVI gives every picture a slot of its own while audio positions follow
    // from the bytes written. Shifting all streams so that an encoder's primed
    // (negative) audio start becomes zero moves the pictures by a fraction of
    // a frame, and the muxer pads the difference with an empty slot. AVI needs
    // no shift; a user's own "avoid_negative_ts" below still wins.
    if (std::strcmp(AFormat.name, "avi") == 0)
        AFile->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    Options.CopyUsedOptions(AFile, Options.FormatOptions.get(), AV_OPT_FLAG_ENCODING_PARAM);
}

void TCustomFFmpeg::NewVideoStream(AVFormatContext* AFile)
{
    // The per-stream video options apply to this stream only. A failed
    // stream allocation or codec lookup leaves all but the codec name.
    bool looked_up = false;
    try {
        const bool copy = Options.VideoStreamCopy != 0;
        const auto [codec, id] = ChooseEncoder(AVMEDIA_TYPE_VIDEO, Options.VideoCodecName, copy, true, AFile);
        TCodecContextPtr ctx = NewEncoderContext(codec, AVMEDIA_TYPE_VIDEO, id);
        looked_up = true;

        if (Options.VideoCodecTag)
            ctx->codec_tag = Options.VideoCodecTag;
        AVCodecContext* options = Options.CodecOptions[AVMEDIA_TYPE_VIDEO].get();
        if ((Options.VideoGlobalHeader & 1)
            || (Options.VideoGlobalHeader == 0 && (AFile->oformat->flags & AVFMT_GLOBALHEADER))) {
            ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (options)
                options->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (Options.VideoGlobalHeader & 2) {
            ctx->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
            if (options)
                options->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        }

        const float quality = copy ? 0 : SetVideoEncoding(ctx.get(), codec, id);
        AddStream(OutputStreamSetups, AFile, std::move(ctx), copy, quality, std::string());
    } catch (...) {
        ForgetStreamOptions(AVMEDIA_TYPE_VIDEO, looked_up);
        throw;
    }
    ForgetStreamOptions(AVMEDIA_TYPE_VIDEO, true);
}

float TCustomFFmpeg::SetVideoEncoding(AVCodecContext* AContext, const AVCodec* ACodec, AVCodecID AId)
{
    float quality = 0;
    Options.CopyUsedOptions(AContext, Options.CodecOptions[AVMEDIA_TYPE_VIDEO].get(),
        AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);

    const AVRational requested = Options.FrameRate.num != 0 ? Options.FrameRate : AVRational {25, 1};
    const AVRational rate = NearestSupportedRate(requested, ACodec ? ACodec->supported_framerates : nullptr);
    AContext->time_base = AVRational {rate.den, rate.num};
    AContext->framerate = rate;
    if (RateNeedsUnofficialCompliance(AId, rate) && AContext->strict_std_compliance == FF_COMPLIANCE_NORMAL)
        AContext->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;

    AContext->width = Options.FrameWidth + Options.PadLeft + Options.PadRight;
    AContext->height = Options.FrameHeight + Options.PadTop + Options.PadBottom;
    AContext->sample_aspect_ratio
        = SampleAspectFromFrameAspect(Options.FrameAspectRatio, AContext->width, AContext->height);
    AContext->pix_fmt = ChooseEncoderPixelFormat(
        static_cast<AVPixelFormat>(Options.PixelFormat), ACodec ? ACodec->pix_fmts : nullptr);
    if (Options.IntraOnly)
        AContext->gop_size = 0;
    if (Options.VideoQScale != 0 || Options.SameQuality) {
        AContext->flags |= AV_CODEC_FLAG_QSCALE;
        quality = static_cast<float>(FF_QP2LAMBDA * Options.VideoQScale);
        AContext->global_quality = static_cast<int>(quality);
    }
    if (Options.IntraMatrix)
        AContext->intra_matrix = MatrixCopy(*Options.IntraMatrix);
    if (Options.InterMatrix)
        AContext->inter_matrix = MatrixCopy(*Options.InterMatrix);
    // One thread per encoder ("threads" is refused as an option),
    // except libx264: its own frame threads make the H.264 profiles
    // about a third faster on two cores, and only the bytes of the
    // stream change, not what it holds (bench/README.md).
    AContext->thread_count = ACodec && std::strcmp(ACodec->name, "libx264") == 0 ? 0 : 1;
    if (Options.RcOverride)
        SetRcOverride(AContext, ParseRcOverride(*Options.RcOverride));
    if (AContext->rc_initial_buffer_occupancy == 0)
        AContext->rc_initial_buffer_occupancy = AContext->rc_buffer_size * 3 / 4;
    // The motion estimation threshold has no counterpart any more.
    AContext->intra_dc_precision = Options.IntraDcPrecision - 8;
    if (Options.Psnr)
        AContext->flags |= AV_CODEC_FLAG_PSNR;
    if (Options.Pass == 1)
        AContext->flags |= AV_CODEC_FLAG_PASS1;
    else if (Options.Pass == 2)
        AContext->flags |= AV_CODEC_FLAG_PASS2;
    return quality;
}

void TCustomFFmpeg::NewAudioStream(AVFormatContext* AFile)
{
    try {
        const bool copy = Options.AudioStreamCopy != 0;
        const auto [codec, id] = ChooseEncoder(AVMEDIA_TYPE_AUDIO, Options.AudioCodecName, copy, true, AFile);
        TCodecContextPtr ctx = NewEncoderContext(codec, AVMEDIA_TYPE_AUDIO, id);

        if (Options.AudioCodecTag)
            ctx->codec_tag = Options.AudioCodecTag;
        AVCodecContext* options = Options.CodecOptions[AVMEDIA_TYPE_AUDIO].get();
        if (AFile->oformat->flags & AVFMT_GLOBALHEADER) {
            ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (options)
                options->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        float quality = 0;
        if (!copy) {
            Options.CopyUsedOptions(ctx.get(), options, AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
            if (Options.AudioQScale > -99999) {
                ctx->flags |= AV_CODEC_FLAG_QSCALE;
                quality = static_cast<float>(FF_QP2LAMBDA * Options.AudioQScale);
                ctx->global_quality = static_cast<int>(quality);
            }
            ctx->thread_count = 1;
            // The requested format when the encoder takes it; signed 16-bit
            // when nothing is requested and nothing is known of the encoder.
            ctx->sample_fmt
                = ChooseEncoderSampleFormat(codec, static_cast<AVSampleFormat>(Options.AudioSampleFormat));
            if (ctx->sample_fmt == AV_SAMPLE_FMT_NONE)
                ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        }
        ff::av_channel_layout_uninit(&ctx->ch_layout);
        ff::av_channel_layout_default(&ctx->ch_layout, Options.AudioChannels);
        ctx->sample_rate = Options.AudioSampleRate;
        ctx->time_base = AVRational {1, Options.AudioSampleRate};

        AddStream(OutputStreamSetups, AFile, std::move(ctx), copy, quality, Options.AudioLanguage);
    } catch (...) {
        ForgetStreamOptions(AVMEDIA_TYPE_AUDIO, false);
        throw;
    }
    ForgetStreamOptions(AVMEDIA_TYPE_AUDIO, true);
}

void TCustomFFmpeg::NewSubtitleStream(AVFormatContext* AFile)
{
    try {
        const bool copy = Options.SubtitleStreamCopy != 0;
        const auto [codec, id]
            = ChooseEncoder(AVMEDIA_TYPE_SUBTITLE, Options.SubtitleCodecName, copy, false, AFile);
        TCodecContextPtr ctx = NewEncoderContext(codec, AVMEDIA_TYPE_SUBTITLE, id);
        if (!copy)
            Options.CopyUsedOptions(ctx.get(), Options.CodecOptions[AVMEDIA_TYPE_SUBTITLE].get(),
                AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        AddStream(OutputStreamSetups, AFile, std::move(ctx), copy, 0, Options.SubtitleLanguage);
    } catch (...) {
        ForgetStreamOptions(AVMEDIA_TYPE_SUBTITLE, false);
        throw;
    }
    ForgetStreamOptions(AVMEDIA_TYPE_SUBTITLE, true);
}

void TCustomFFmpeg::ForgetStreamOptions(AVMediaType AType, bool AAll)
{
    std::string* name = &Options.SubtitleCodecName;
    std::string* language = &Options.SubtitleLanguage;
    int* disable = &Options.SubtitleDisable;
    int* copy = &Options.SubtitleStreamCopy;
    if (AType == AVMEDIA_TYPE_VIDEO) {
        name = &Options.VideoCodecName;
        language = nullptr;
        disable = &Options.VideoDisable;
        copy = &Options.VideoStreamCopy;
    } else if (AType == AVMEDIA_TYPE_AUDIO) {
        name = &Options.AudioCodecName;
        language = &Options.AudioLanguage;
        disable = &Options.AudioDisable;
        copy = &Options.AudioStreamCopy;
    }
    name->clear();
    if (language)
        language->clear();
    if (AAll) {
        *disable = 0;
        *copy = 0;
    }
}

} // namespace trevalux
