/*
 * Implements the plain-value rules of output creation: which media types the inputs hold and which
 * output streams follow from them, then the encoder's frame rate, pixel format, pixel aspect and
 * rate-control table, the muxer's microsecond settings and the file's meta data. The functions
 * share no state and can be called in any order. Only SetRcOverride and SetOutputMetadata change a
 * library object, and SetRcOverride needs a context that has no override table yet. Failures that
 * end output creation throw FFMpegException.
 */
#include "engine/transcode/output_rules.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/av/allocation.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/text_format.h"

namespace trevalux {

namespace {

// Signed 128-bit integer (a GCC/Clang extension), so that Distance and Nearer multiply exactly.
__extension__ typedef __int128 TInt128;

// |a - b| as a fraction with a positive denominator (not reduced). Products
// of two 32-bit values and their differences fit the 128-bit numerator.
struct TDistance {
    TInt128 Num;
    TInt128 Den;
};

// Worked: 24/1 against 24000/1001 gives |24*1001 - 24000*1| / (1*1001) = 24/1001, and 24/1 against
// 25/1 gives 1/1.
TDistance Distance(AVRational A, AVRational B)
{
    TInt128 num = TInt128(A.num) * B.den - TInt128(B.num) * A.den;
    TInt128 den = TInt128(A.den) * B.den;
    // Both parts are made non-negative because AVRational denominators may be negative, and
    // Nearer's cross-multiplication must not have a sign flip the comparison.
    if (num < 0)
        num = -num;
    if (den < 0)
        den = -den;
    return {num, den};
}

bool Nearer(const TDistance& A, const TDistance& B)
{
    // Compares A.Num/A.Den < B.Num/B.Den by cross-multiplying, and the products fit the 128-bit
    // type. Example: 24/1001 against 1/1 compares 24 < 1001, so 24000/1001 is nearer to 24 than 25
    // is.
    return A.Num * B.Den < B.Num * A.Den;
}

// Cuts AText to at most AMax bytes, never inside a UTF-8 sequence.
std::string CutUtf8(const std::string& AText, size_t AMax)
{
    if (AText.size() <= AMax)
        return AText;
    size_t n = AMax;
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence. Stepping back over them puts the cut
    // before the sequence's lead byte, so a character that would straddle AMax is dropped whole.
    // AText[n] is readable because the size exceeds AMax here.
    while (n > 0 && (static_cast<unsigned char>(AText[n]) & 0xC0) == 0x80)
        --n;
    return AText.substr(0, n);
}

} // namespace

TInputMediaTypes ScanInputMediaTypes(std::span<const TInputContextPtr> AInputs)
{
    TInputMediaTypes types;
    for (const TInputContextPtr& file : AInputs) {
        for (unsigned i = 0; i < file->nb_streams; ++i) {
            switch (file->streams[i]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                // Once any real video stream is seen, HasVideo stays true; cover art alone leaves
                // it false.
                types.HasVideo = types.HasVideo || !IsAttachedPicture(file->streams[i]);
                break;
            case AVMEDIA_TYPE_AUDIO:
                types.HasAudio = true;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                types.HasSubtitle = true;
                break;
            case AVMEDIA_TYPE_UNKNOWN:
            case AVMEDIA_TYPE_DATA:
            case AVMEDIA_TYPE_ATTACHMENT:
                break;
            // Any value outside the listed types, such as AVMEDIA_TYPE_NB, ends the scan.
            default:
                throw FFMpegException("invalid codec_type of input file");
            }
        }
    }
    return types;
}

TOutputStreamChoice ChooseOutputStreams(const AVOutputFormat& AFormat, const TStreamRequest& ARequest,
    const std::optional<TInputMediaTypes>& AInputs)
{
    bool video = ARequest.VideoCopy || AFormat.video_codec != AV_CODEC_ID_NONE || ARequest.VideoCodecNamed;
    bool audio = ARequest.AudioCopy || AFormat.audio_codec != AV_CODEC_ID_NONE || ARequest.AudioCodecNamed;
    bool subtitle
        = ARequest.SubtitleCopy || AFormat.subtitle_codec != AV_CODEC_ID_NONE || ARequest.SubtitleCodecNamed;
    // Without inputs (nullopt), the choice rests on the request and the format alone. With inputs,
    // a format that has a default video codec but inputs holding only audio gets no video stream.
    if (AInputs) {
        video = video && AInputs->HasVideo;
        audio = audio && AInputs->HasAudio;
        subtitle = subtitle && AInputs->HasSubtitle;
    }
    // Disabling a type wins over copying it or naming a codec for it.
    return {video && !ARequest.VideoDisabled, audio && !ARequest.AudioDisabled,
        subtitle && !ARequest.SubtitleDisabled};
}

AVRational NearestSupportedRate(AVRational ARequested, const AVRational* ASupported)
{
    // An empty list starts with the {0, 0} terminator.
    if (!ASupported || (ASupported[0].num == 0 && ASupported[0].den == 0))
        return ARequested;
    const AVRational* best = ASupported;
    TDistance best_distance = Distance(ARequested, *best);
    // Starts at the second entry because the first seeded best. Only a strictly nearer rate
    // replaces best, so the first listed rate wins a tie.
    for (const AVRational* r = ASupported + 1; r->num != 0 || r->den != 0; ++r) {
        TDistance d = Distance(ARequested, *r);
        if (Nearer(d, best_distance)) {
            best = r;
            best_distance = d;
        }
    }
    return *best;
}

bool RateNeedsUnofficialCompliance(AVCodecID ACodec, AVRational ARate)
{
    if (ACodec != AV_CODEC_ID_MPEG1VIDEO)
        return false;
    static constexpr AVRational kMpeg1Rates[]
        = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}};
    // Exact cross-multiplied equality, so 48/2 matches 24/1 without reducing either fraction.
    for (const AVRational& r : kMpeg1Rates)
        if (TInt128(r.num) * ARate.den == TInt128(ARate.num) * r.den)
            return false;
    return true;
}

AVRational SampleAspectFromFrameAspect(float AFrameAspect, int AWidth, int AHeight)
{
    if (AFrameAspect == 0 || AWidth <= 0 || AHeight <= 0)
        return {0, 1};
    // Pixel aspect = frame aspect x height / width. Example: 4:3 at 720x576 gives 1.333 x 576 /
    // 720 = 1.0667, returned as 16/15.
    return ff::av_d2q(static_cast<double>(AFrameAspect) * AHeight / AWidth, 255);
}

AVPixelFormat ChooseEncoderPixelFormat(AVPixelFormat ARequested, const AVPixelFormat* ASupported)
{
    if (!ASupported || ASupported[0] == AV_PIX_FMT_NONE)
        return ARequested;
    for (const AVPixelFormat* p = ASupported; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == ARequested)
            return ARequested;
    // A requested format the encoder does not list falls back to the encoder's first listed
    // format.
    return ASupported[0];
}

std::vector<TRcOverrideEntry> ParseRcOverride(std::string_view AText)
{
    // A null-terminated copy is needed, because strtol and strchr read up to a terminator and a
    // string_view need not have one.
    const std::string text(AText);
    std::vector<TRcOverrideEntry> entries;
    const char* p = text.c_str();
    for (;;) {
        // Reads one integer (leading blanks and a sign allowed, as %d does).
        auto number = [&](int& AOut) {
            char* end = nullptr;
            long v = std::strtol(p, &end, 10);
            // No characters consumed means there was no number at this position.
            if (end == p)
                throw FFMpegException("error parsing rc_override");
            AOut = static_cast<int>(v);
            p = end;
        };
        auto comma = [&]() {
            if (*p != ',')
                throw FFMpegException("error parsing rc_override");
            ++p;
        };
        TRcOverrideEntry e;
        int q = 0;
        number(e.StartFrame);
        comma();
        number(e.EndFrame);
        comma();
        number(q);
        // Example: "0,100,-50/200,300,4" gives {0, 100, 0, 0.5} and {200, 300, 4, 1.0}. A q of 0
        // gives quantiser 0 and factor 0.
        if (q > 0) {
            e.QScale = q;
            e.QualityFactor = 1.0f;
        } else {
            e.QScale = 0;
            e.QualityFactor = -q / 100.0f;
        }
        entries.push_back(e);
        // Whatever follows the third number up to the next "/" is not read.
        const char* slash = std::strchr(p, '/');
        if (!slash)
            break;
        p = slash + 1;
    }
    return entries;
}

void SetRcOverride(AVCodecContext* AContext, const std::vector<TRcOverrideEntry>& AEntries)
{
    // The count is zeroed first, so an allocation failure leaves no count without a table.
    assert(!AContext->rc_override);
    AContext->rc_override_count = 0;
    if (AEntries.empty())
        return;
    // Zero-filled, so any fields of RcOverride beyond the four set below start at 0.
    auto* table
        = static_cast<RcOverride*>(CheckAllocation(ff::av_mallocz(sizeof(RcOverride) * AEntries.size())));
    for (size_t i = 0; i < AEntries.size(); ++i) {
        table[i].start_frame = AEntries[i].StartFrame;
        table[i].end_frame = AEntries[i].EndFrame;
        table[i].qscale = AEntries[i].QScale;
        table[i].quality_factor = AEntries[i].QualityFactor;
    }
    AContext->rc_override = table; // freed with the context
    AContext->rc_override_count = static_cast<int>(AEntries.size());
}

int MuxerMicroseconds(double ASeconds)
{
    const double us = ASeconds * 1000000;
    // NaN passes through clamp unchanged, so it is caught first. Examples: 0.7 gives 700000, 1e10
    // gives INT_MAX, and -1.5e-6 gives -1 because the cast truncates toward zero.
    if (std::isnan(us))
        return 0;
    return static_cast<int>(std::clamp(us, double {INT_MIN}, double {INT_MAX}));
}

std::string CreationTimeText(int64_t AUnixSeconds)
{
    std::time_t t = static_cast<std::time_t>(AUnixSeconds);
    std::tm tm {};
    // Broken-down UTC time. The input has whole seconds only, so the fraction is always written as
    // zeros.
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
    return buf;
}

void SetOutputMetadata(AVDictionary** AMetadata, const TOutputMetadata& AItems)
{
    auto text = [&](const char* AKey, const std::string& AValue, size_t AMax) {
        // Empty texts are skipped rather than written as empty values; other texts are cut by
        // bytes to AMax.
        if (!AValue.empty())
            ff::av_dict_set(AMetadata, AKey, CutUtf8(AValue, AMax).c_str(), 0);
    };
    text("title", AItems.Title, 511);
    // The author is stored under the key "artist".
    text("artist", AItems.Author, 511);
    text("copyright", AItems.Copyright, 511);
    text("comment", AItems.Comment, 511);
    text("album", AItems.Album, 511);
    text("genre", AItems.Genre, 31);
    if (AItems.Year > 0)
        ff::av_dict_set(AMetadata, "date", std::to_string(AItems.Year).c_str(), 0);
    if (AItems.Track > 0)
        ff::av_dict_set(AMetadata, "track", std::to_string(AItems.Track).c_str(), 0);
    // Zero means no time stamp, so a time of exactly 0 seconds is never written.
    if (AItems.Timestamp != 0)
        ff::av_dict_set(AMetadata, "creation_time", CreationTimeText(AItems.Timestamp).c_str(), 0);
}

std::string StreamLanguage(const std::string& ALanguage)
{
    // Takes the first three bytes; a shorter text is returned whole.
    return ALanguage.substr(0, 3);
}

} // namespace trevalux
