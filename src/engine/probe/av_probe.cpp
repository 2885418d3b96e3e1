/*
 * Opens one media file through libavformat into an owned context, counts its streams by kind and
 * notes the first of each, then answers file and video-stream queries from that context without
 * decoding anything. LoadFile, or LoadFileFrom with a caller's I/O context, reaches Open, which
 * checks the libraries and closes whatever was open; any failure closes again, so the context and
 * every statistic are back at their closed defaults. GetFileInfo and GetStreamInfo reset their
 * record first, so a closed probe or a bad index leaves the defaults after logging. Tag texts go
 * into fixed arrays through CopyText.
 */
#include "engine/probe/av_probe.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/av/input_context.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/library_loader.h"
#include "engine/common/display_turn.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/media_error.h"
#include "engine/common/text_format.h"
#include "engine/probe/probe_input.h"

namespace trevalux {

namespace {

// Copies ASource into the zero-terminated array ADest, cut so that neither the
// terminator nor a split UTF-8 sequence is lost.
template <size_t N> void CopyText(char (&ADest)[N], const char* ASource)
{
    // Zeroing the whole array keeps the terminator whatever is copied; a null source leaves an
    // empty text.
    std::memset(ADest, 0, N);
    if (!ASource)
        return;
    size_t len = std::strlen(ASource);
    if (len > N - 1) {
        len = N - 1;
        // Steps back over continuation bytes (10xxxxxx) so the cut lands on the first byte of a
        // sequence, which is then dropped whole. Example: N = 4, a three-byte character at index
        // 2: len becomes 3, index 3 is a continuation byte, so len becomes 2 and only the first
        // two bytes are copied.
        while (len > 0 && (static_cast<unsigned char>(ASource[len]) & 0xC0) == 0x80)
            --len;
    }
    std::memcpy(ADest, ASource, len);
}

const char* Tag(const AVDictionary* AMetadata, const char* AKey)
{
    // Flags 0 match the key without regard to case and return the first entry with that key.
    const AVDictionaryEntry* e = ff::av_dict_get(AMetadata, AKey, nullptr, 0);
    return e ? e->value : nullptr;
}

// The leading number of a tag such as "2008-12-01" or "3/12"; 0 when none.
int32_t LeadingNumber(const char* AText)
{
    if (!AText)
        return 0;
    // strtol stops at the first non-digit: "2008-12-01" gives 2008, "3/12" gives 3, and text
    // without leading digits gives 0. The range check matters where long is 64-bit.
    long v = std::strtol(AText, nullptr, 10);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(v);
}

int32_t ClampToInt32(int64_t AValue)
{
    // The library's 64-bit bit rate saturates here instead of wrapping.
    if (AValue > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (AValue < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(AValue);
}

} // namespace

void TAVProbe::TContextCloser::operator()(AVFormatContext* AContext) const
{
    TInputContextDeleter()(AContext);
}

TAVProbe::TAVProbe() = default;

TAVProbe::~TAVProbe()
{
    // Frees the context through Close when the probe goes away.
    Close();
}

void TAVProbe::CheckLibraries() const
{
    if (!AVCodecHlpr().Loaded())
        throw FFMpegException("LibAVCodec not loaded.");
    if (!AVFormatHlpr().Loaded())
        throw FFMpegException("LibAVFormat not loaded.");
    if (!AVUtilHlpr().Loaded())
        throw FFMpegException("LibAVUtil not loaded.");
    if (!SwScaleHlpr().Loaded())
        throw FFMpegException("LibSwScale not loaded.");
}

void TAVProbe::ResetStatistics()
{
    FStreamCount = -1;
    FProgramCount = -1;
    FAudioStreamCount = -1;
    FVideoStreamCount = -1;
    FSubtitleStreamCount = -1;
    FFirstAudioStream = -1;
    FFirstVideoStream = -1;
    FFirstSubtitleStream = -1;
}

void TAVProbe::Close()
{
    // The deleter frees the context; FLastError is left for the caller to read.
    Context.reset();
    FFormatName.clear();
    ResetStatistics();
}

bool TAVProbe::LoadFile(const std::string& AFileName, const std::string& AFormatName)
{
    return Open(AFileName, AFormatName, nullptr);
}

bool LoadFileFrom(TAVProbe& AProbe, AVIOContext* AInput, const std::string& AName)
{
    return AProbe.Open(AName, std::string(), AInput);
}

bool TAVProbe::Open(const std::string& AFileName, const std::string& AFormatName, AVIOContext* AInput)
{
    CheckLibraries();
    // The previous file is closed first, so a failed open never leaves it loaded.
    Close();

    const AVInputFormat* format = nullptr;
    if (!AFormatName.empty()) {
        // An unknown forced format fails before anything is allocated.
        format = ff::av_find_input_format(AFormatName.c_str());
        if (!format) {
            FLastError = Fmt("Unknown input format: %s", AFormatName.c_str());
            return false;
        }
    }

    // The library fills a context we allocate; a failed open frees it.
    AVFormatContext* raw = ff::avformat_alloc_context();
    if (!raw) {
        FLastError = MediaErrorText(AFileName, AVERROR(ENOMEM));
        return false;
    }
    // A null AInput lets the library open AFileName itself; otherwise it reads through AInput.
    raw->pb = AInput;
    int err = ff::avformat_open_input(&raw, AFileName.c_str(), format, nullptr);
    // After a failed open raw is null, so the reset holds nothing and Close only clears the
    // statistics.
    Context.reset(raw);
    if (err < 0) {
        FLastError = MediaErrorText(AFileName, err);
        Close();
        return false;
    }

    // Reads packets as needed to fill codec parameters the header lacks.
    if (ff::avformat_find_stream_info(Context.get(), nullptr) < 0) {
        FLastError = Fmt("%s: could not find codec parameters", AFileName.c_str());
        Close();
        return false;
    }

    FStreamCount = static_cast<int32_t>(Context->nb_streams);
    FProgramCount = static_cast<int32_t>(Context->nb_programs);
    // Counts start at 0 only on success; the First fields keep -1 from Close when no stream of
    // that kind exists.
    FAudioStreamCount = 0;
    FVideoStreamCount = 0;
    FSubtitleStreamCount = 0;
    for (int32_t i = 0; i < FStreamCount; ++i) {
        switch (Context->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // Cover art is a picture attached to the file, not a video stream.
            if (Context->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)
                break;
            ++FVideoStreamCount;
            if (FFirstVideoStream < 0)
                FFirstVideoStream = i;
            break;
        case AVMEDIA_TYPE_AUDIO:
            ++FAudioStreamCount;
            if (FFirstAudioStream < 0)
                FFirstAudioStream = i;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            ++FSubtitleStreamCount;
            if (FFirstSubtitleStream < 0)
                FFirstSubtitleStream = i;
            break;
        default:
            break;
        }
    }
    // Empty when the format was detected rather than forced.
    FFormatName = AFormatName;
    return true;
}

void TAVProbe::GetFileInfo(TAVFileInfo& AInfo) const
{
    AInfo = TAVFileInfo();
    if (!Context) {
        ff::av_log(nullptr, EngineToLibraryLevel(1), "file not loaded.\n");
        return;
    }
    const AVFormatContext* ic = Context.get();
    AInfo.StartTime = ic->start_time;
    AInfo.Duration = ic->duration;
    // Bit rate 0 from the container passes through as "unknown".
    AInfo.BitRate = ClampToInt32(ic->bit_rate);

    // The container's tags under their generic names ("author" is "artist",
    // "year" is the leading number of "date").
    const AVDictionary* tags = ic->metadata;
    AInfo.TimeStamp = 0;
    if (const char* created = Tag(tags, "creation_time")) {
        int64_t when = 0;
        // A creation time the library cannot parse leaves TimeStamp at 0.
        if (ff::av_parse_time(&when, created, 0) >= 0)
            AInfo.TimeStamp = when;
    }
    CopyText(AInfo.Title, Tag(tags, "title"));
    const char* author = Tag(tags, "artist");
    // "artist" wins; "author" is only the fallback.
    CopyText(AInfo.Author, author ? author : Tag(tags, "author"));
    CopyText(AInfo.Copyright, Tag(tags, "copyright"));
    CopyText(AInfo.Comment, Tag(tags, "comment"));
    CopyText(AInfo.Album, Tag(tags, "album"));
    const char* year = Tag(tags, "date");
    AInfo.Year = LeadingNumber(year ? year : Tag(tags, "year"));
    AInfo.Track = LeadingNumber(Tag(tags, "track"));
    CopyText(AInfo.Genre, Tag(tags, "genre"));
}

void TAVProbe::GetStreamInfo(int32_t AIndex, TAVVideoStreamInfo& AInfo) const
{
    AInfo = TAVVideoStreamInfo();
    if (!Context) {
        ff::av_log(nullptr, EngineToLibraryLevel(1), "file not loaded.\n");
        return;
    }
    if (AIndex < 0) {
        // A negative index means the first video stream, which skips cover art; with none the
        // record keeps its defaults.
        AIndex = FFirstVideoStream;
        if (AIndex < 0) {
            ff::av_log(nullptr, EngineToLibraryLevel(0), "no video stream.\n");
            return;
        }
    } else if (AIndex >= FStreamCount) {
        ff::av_log(nullptr, EngineToLibraryLevel(0), "stream index #%d is invalid.\n", AIndex);
        return;
    }
    const AVStream* st = Context->streams[AIndex];
    const AVCodecParameters* par = st->codecpar;
    // An index naming a stream of another kind also yields the defaults.
    if (par->codec_type != AVMEDIA_TYPE_VIDEO) {
        ff::av_log(nullptr, EngineToLibraryLevel(0), "stream #%d is not video stream.\n", AIndex);
        return;
    }

    CopyText(AInfo.Language, Tag(st->metadata, "language"));
    CopyText(AInfo.CodecName, ff::avcodec_get_name(par->codec_id));
    AInfo.StartTime = st->start_time;
    AInfo.Duration = st->duration;
    AInfo.BitRate = ClampToInt32(par->bit_rate);
    AInfo.Height = par->height;
    AInfo.Width = par->width;
    // The codec's sample aspect, else the one the container declares.
    AVRational sar = par->sample_aspect_ratio;
    if (sar.num == 0)
        sar = st->sample_aspect_ratio;
    if (sar.num == 0 || sar.den == 0 || par->height == 0)
        AInfo.DisplayAspect = 0.0f;
    else
        AInfo.DisplayAspect
            = static_cast<float>(static_cast<double>(sar.num) / sar.den * par->width / par->height);
    // The turn is reported, not applied: Width, Height and DisplayAspect stay those of the stored
    // picture.
    const TPictureTurn turn = DisplayTurnOf(st);
    AInfo.Rotation = turn.Degrees();
    AInfo.Mirrored = turn.Mirrored();
    AInfo.PixFmt = par->format;
    // The real base frame rate, which may differ from the stream's average rate.
    AInfo.FrameRateNum = st->r_frame_rate.num;
    AInfo.FrameRateDen = st->r_frame_rate.den;
}

} // namespace trevalux
