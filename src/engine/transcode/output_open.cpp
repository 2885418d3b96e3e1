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

// Adds the stream to AFile, describes it with the context's parameters and
// registers the setup. Last step of every stream routine, so that a failure
// before it leaves the file untouched.
TOutputStreamSetup& AddStream(TOutputStreamSetups& ASetups, AVFormatContext* AFile, TCodecContextPtr AEncoder)
{
    AVStream* st = ff::avformat_new_stream(AFile, nullptr);
    if (!st)
        throw FFMpegException("Could not alloc stream");
    st->id = static_cast<int>(AFile->nb_streams) - 1;
    ff::avcodec_parameters_from_context(st->codecpar, AEncoder.get());
    if (AEncoder->time_base.num > 0 && AEncoder->time_base.den > 0)
        st->time_base = AEncoder->time_base;
    st->sample_aspect_ratio = AEncoder->sample_aspect_ratio;
    return ASetups.Add(AFile, st, std::move(AEncoder));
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
            Task.OutputFormat = nullptr;
            Task.InputFormat = nullptr;
        }
    } format_reset {*this};

    OutputStreamSetups.Prune(OutputFiles);

    const AVOutputFormat* format
        = OutputFormat ? OutputFormat : ff::av_guess_format(nullptr, AFileName.c_str(), nullptr);
    if (!format) {
        ErrorText = Fmt("Unable to find a suitable output format for '%s'", AFileName.c_str());
        return false;
    }
    AVFormatContext* raw = nullptr;
    int err = ff::avformat_alloc_output_context2(&raw, format, nullptr, AFileName.c_str());
    if (err < 0 || !raw) {
        ErrorText = MediaErrorText(AFileName, err < 0 ? err : AVERROR(ENOMEM));
        return false;
    }
    TOutputContextPtr file(raw);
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

    if (std::string_view(format->name) == "ffm" && AFileName.starts_with("http:")) {
        // A feed: its stream list comes from the server. Only the failure to
        // reach it is handled; taking over a feed's streams is not supported.
        AVFormatContext* feed = nullptr;
        err = ff::avformat_open_input(&feed, AFileName.c_str(), nullptr, nullptr);
        TInputContextPtr feed_owner(feed);
        ErrorText = MediaErrorText(AFileName, err < 0 ? err : AVERROR(ENOSYS));
        return false;
    }

    std::optional<TInputMediaTypes> inputs;
    if (!InputFiles.empty()) {
        try {
            inputs = ScanInputMediaTypes(InputFiles);
        } catch (const std::exception& e) {
            ErrorText = Fmt("check_audio_video_sub_inputs fail: %s", e.what());
            return false;
        }
    }
    TStreamRequest request;
    request.VideoCopy = VideoStreamCopy != 0;
    request.AudioCopy = AudioStreamCopy != 0;
    request.SubtitleCopy = SubtitleStreamCopy != 0;
    request.VideoCodecNamed = !VideoCodecName.empty();
    request.AudioCodecNamed = !AudioCodecName.empty();
    request.SubtitleCodecNamed = !SubtitleCodecName.empty();
    request.VideoDisabled = VideoDisable != 0;
    request.AudioDisabled = AudioDisable != 0;
    request.SubtitleDisabled = SubtitleDisable != 0;
    const TOutputStreamChoice choice = ChooseOutputStreams(*format, request, inputs);

    auto create = [&](bool AWanted, void (TCustomFFmpeg::*AMake)(AVFormatContext*), const char* AFailText) {
        if (!AWanted)
            return true;
        try {
            (this->*AMake)(file.get());
            return true;
        } catch (const std::exception& e) {
            ErrorText = Fmt(AFailText, e.what());
            return false;
        }
    };
    if (!create(choice.Video, &TCustomFFmpeg::NewVideoStream, "new_video_stream fail: %s")
        || !create(choice.Audio, &TCustomFFmpeg::NewAudioStream, "new_audio_stream fail: %s")
        || !create(choice.Subtitle, &TCustomFFmpeg::NewSubtitleStream, "new_subtitle_stream fail: %s"))
        return false;

    TOutputMetadata meta;
    meta.Title = Title;
    meta.Author = Author;
    meta.Copyright = Copyright;
    meta.Comment = Comment;
    meta.Album = Album;
    meta.Genre = Genre;
    meta.Year = Year;
    meta.Track = Track;
    meta.Timestamp = RecordingTimestamp;
    SetOutputMetadata(&file->metadata, meta);

    if ((format->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(file->url)) {
        ErrorText = MediaErrorText(AFileName, AVERROR(EDOM));
        return false;
    }
    if (!(format->flags & AVFMT_NOFILE)) {
        // Opening for writing empties the file: never one of the inputs.
        if (IsAnInput(AFileName, InputFileNames)) {
            ErrorText = Fmt("Could not open '%s'", AFileName.c_str()) + ": it is an input file";
            return false;
        }
        if (ff::avio_open(&file->pb, AFileName.c_str(), AVIO_FLAG_WRITE) < 0) {
            ErrorText = Fmt("Could not open '%s'", AFileName.c_str());
            return false;
        }
    }

    // Muxer settings. Preload and the output loop count are options of only
    // some muxers (mpeg; gif); the others have nothing to set.
    file->max_delay = MuxerMicroseconds(MuxMaxDelay);
    ff::av_opt_set_int(file.get(), "preload", MuxerMicroseconds(MuxPreload), AV_OPT_SEARCH_CHILDREN);
    ff::av_opt_set_int(file.get(), "loop", LoopOutput, AV_OPT_SEARCH_CHILDREN);
    // AVI gives every picture a slot of its own while audio positions follow
    // from the bytes written. Shifting all streams so that an encoder's primed
    // (negative) audio start becomes zero moves the pictures by a fraction of
    // a frame, and the muxer pads the difference with an empty slot. AVI needs
    // no shift; a user's own "avoid_negative_ts" below still wins.
    if (std::strcmp(format->name, "avi") == 0)
        file->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    CopyUsedOptions(file.get(), FormatOptions.get(), AV_OPT_FLAG_ENCODING_PARAM);

    setup_guard.Keep = true;
    OutputFiles.push_back(std::move(file));
    OutputFileNames.push_back(AFileName);
    return true;
}

void TCustomFFmpeg::NewVideoStream(AVFormatContext* AFile)
{
    // The per-stream video options apply to this stream only. A failed
    // stream allocation or codec lookup leaves all but the codec name.
    bool looked_up = false;
    auto clear = [this](bool AAll) {
        VideoCodecName.clear();
        if (AAll) {
            VideoDisable = 0;
            VideoStreamCopy = 0;
        }
    };
    try {
        const bool copy = VideoStreamCopy != 0;
        const AVCodec* codec = nullptr;
        AVCodecID id = AV_CODEC_ID_NONE;
        if (!copy) {
            if (VideoCodecName.empty()) {
                id = ff::av_guess_codec(AFile->oformat, nullptr, AFile->url, nullptr, AVMEDIA_TYPE_VIDEO);
                codec = ff::avcodec_find_encoder(id);
            } else {
                TEncoderFound found;
                std::string error;
                if (!FindEncoderOfType(VideoCodecName, AVMEDIA_TYPE_VIDEO, found, error))
                    throw FFMpegException(error);
                id = found.Id;
                codec = found.Codec;
            }
        }
        TCodecContextPtr ctx = NewEncoderContext(codec, AVMEDIA_TYPE_VIDEO, id);
        looked_up = true;

        if (VideoCodecTag)
            ctx->codec_tag = VideoCodecTag;
        AVCodecContext* options = CodecOptions[AVMEDIA_TYPE_VIDEO].get();
        if ((VideoGlobalHeader & 1)
            || (VideoGlobalHeader == 0 && (AFile->oformat->flags & AVFMT_GLOBALHEADER))) {
            ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (options)
                options->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (VideoGlobalHeader & 2) {
            ctx->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
            if (options)
                options->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        }

        float quality = 0;
        if (!copy) {
            CopyUsedOptions(ctx.get(), options, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);

            const AVRational requested = FrameRate.num != 0 ? FrameRate : AVRational {25, 1};
            const AVRational rate
                = NearestSupportedRate(requested, codec ? codec->supported_framerates : nullptr);
            ctx->time_base = AVRational {rate.den, rate.num};
            ctx->framerate = rate;
            if (RateNeedsUnofficialCompliance(id, rate) && ctx->strict_std_compliance == FF_COMPLIANCE_NORMAL)
                ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;

            ctx->width = FrameWidth + PadLeft + PadRight;
            ctx->height = FrameHeight + PadTop + PadBottom;
            ctx->sample_aspect_ratio = SampleAspectFromFrameAspect(FrameAspectRatio, ctx->width, ctx->height);
            ctx->pix_fmt = ChooseEncoderPixelFormat(
                static_cast<AVPixelFormat>(PixelFormat), codec ? codec->pix_fmts : nullptr);
            if (IntraOnly)
                ctx->gop_size = 0;
            if (VideoQScale != 0 || SameQuality) {
                ctx->flags |= AV_CODEC_FLAG_QSCALE;
                quality = static_cast<float>(FF_QP2LAMBDA * VideoQScale);
                ctx->global_quality = static_cast<int>(quality);
            }
            if (IntraMatrix)
                ctx->intra_matrix = MatrixCopy(*IntraMatrix);
            if (InterMatrix)
                ctx->inter_matrix = MatrixCopy(*InterMatrix);
            // One thread per encoder ("threads" is refused as an option),
            // except libx264: its own frame threads make the H.264 profiles
            // about a third faster on two cores, and only the bytes of the
            // stream change, not what it holds (bench/README.md).
            ctx->thread_count = codec && std::strcmp(codec->name, "libx264") == 0 ? 0 : 1;
            if (RcOverride)
                SetRcOverride(ctx.get(), ParseRcOverride(*RcOverride));
            if (ctx->rc_initial_buffer_occupancy == 0)
                ctx->rc_initial_buffer_occupancy = ctx->rc_buffer_size * 3 / 4;
            // The motion estimation threshold has no counterpart any more.
            ctx->intra_dc_precision = IntraDcPrecision - 8;
            if (Psnr)
                ctx->flags |= AV_CODEC_FLAG_PSNR;
            if (Pass == 1)
                ctx->flags |= AV_CODEC_FLAG_PASS1;
            else if (Pass == 2)
                ctx->flags |= AV_CODEC_FLAG_PASS2;
        }

        TOutputStreamSetup& setup = AddStream(OutputStreamSetups, AFile, std::move(ctx));
        setup.StreamCopy = copy;
        setup.Quality = quality;
    } catch (...) {
        clear(looked_up);
        throw;
    }
    clear(true);
}

void TCustomFFmpeg::NewAudioStream(AVFormatContext* AFile)
{
    auto clear = [this](bool AAll) {
        AudioCodecName.clear();
        AudioLanguage.clear();
        if (AAll) {
            AudioDisable = 0;
            AudioStreamCopy = 0;
        }
    };
    try {
        const bool copy = AudioStreamCopy != 0;
        const AVCodec* codec = nullptr;
        AVCodecID id = AV_CODEC_ID_NONE;
        if (!copy) {
            if (AudioCodecName.empty()) {
                id = ff::av_guess_codec(AFile->oformat, nullptr, AFile->url, nullptr, AVMEDIA_TYPE_AUDIO);
                // AMR-NB has no encoder of the library's own in this build: the
                // engine's adapter stands in for it (CreateAudioEncoder).
                codec = id == AV_CODEC_ID_AMR_NB ? nullptr : ff::avcodec_find_encoder(id);
            } else {
                TEncoderFound found;
                std::string error;
                if (!FindEncoderOfType(AudioCodecName, AVMEDIA_TYPE_AUDIO, found, error))
                    throw FFMpegException(error);
                id = found.Id;
                codec = found.Codec;
            }
        }
        TCodecContextPtr ctx = NewEncoderContext(codec, AVMEDIA_TYPE_AUDIO, id);

        if (AudioCodecTag)
            ctx->codec_tag = AudioCodecTag;
        AVCodecContext* options = CodecOptions[AVMEDIA_TYPE_AUDIO].get();
        if (AFile->oformat->flags & AVFMT_GLOBALHEADER) {
            ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (options)
                options->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        float quality = 0;
        if (!copy) {
            CopyUsedOptions(ctx.get(), options, AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
            if (AudioQScale > -99999) {
                ctx->flags |= AV_CODEC_FLAG_QSCALE;
                quality = static_cast<float>(FF_QP2LAMBDA * AudioQScale);
                ctx->global_quality = static_cast<int>(quality);
            }
            ctx->thread_count = 1;
            // The requested format when the encoder takes it; signed 16-bit
            // when nothing is requested and nothing is known of the encoder.
            ctx->sample_fmt
                = ChooseEncoderSampleFormat(codec, static_cast<AVSampleFormat>(AudioSampleFormat));
            if (ctx->sample_fmt == AV_SAMPLE_FMT_NONE)
                ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        }
        ff::av_channel_layout_uninit(&ctx->ch_layout);
        ff::av_channel_layout_default(&ctx->ch_layout, AudioChannels);
        ctx->sample_rate = AudioSampleRate;
        ctx->time_base = AVRational {1, AudioSampleRate};

        TOutputStreamSetup& setup = AddStream(OutputStreamSetups, AFile, std::move(ctx));
        setup.StreamCopy = copy;
        setup.Quality = quality;
        if (!AudioLanguage.empty())
            ff::av_dict_set(&setup.Stream->metadata, "language", StreamLanguage(AudioLanguage).c_str(), 0);
    } catch (...) {
        clear(false);
        throw;
    }
    clear(true);
}

void TCustomFFmpeg::NewSubtitleStream(AVFormatContext* AFile)
{
    auto clear = [this](bool AAll) {
        SubtitleCodecName.clear();
        SubtitleLanguage.clear();
        if (AAll) {
            SubtitleDisable = 0;
            SubtitleStreamCopy = 0;
        }
    };
    try {
        const bool copy = SubtitleStreamCopy != 0;
        TEncoderFound found;
        if (!copy) {
            std::string error;
            if (!FindEncoderOfType(SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, found, error))
                throw FFMpegException(error);
        }
        TCodecContextPtr ctx = NewEncoderContext(found.Codec, AVMEDIA_TYPE_SUBTITLE, found.Id);
        if (!copy)
            CopyUsedOptions(ctx.get(), CodecOptions[AVMEDIA_TYPE_SUBTITLE].get(),
                AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);

        TOutputStreamSetup& setup = AddStream(OutputStreamSetups, AFile, std::move(ctx));
        setup.StreamCopy = copy;
        if (!SubtitleLanguage.empty())
            ff::av_dict_set(&setup.Stream->metadata, "language", StreamLanguage(SubtitleLanguage).c_str(), 0);
    } catch (...) {
        clear(false);
        throw;
    }
    clear(true);
}

} // namespace trevalux
