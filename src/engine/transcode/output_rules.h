// The rules output creation applies when it decides which streams a new
// output file gets and fills their encoder contexts from the option state,
// as free functions of plain values so that each can be checked on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/av/ffmpeg.h"
#include "engine/av/input_context.h"

namespace trevalux {

// ---- Stream choice

// Which media types the opened inputs hold.
struct TInputMediaTypes {
    bool HasVideo = false;
    bool HasAudio = false;
    bool HasSubtitle = false;
};

// Cover art of a music file: a video stream holding one still picture that
// the file marks as attached. It is no picture sequence to convert: the
// input's video facts, the stream choice and the list of video streams
// leave it out.
inline bool IsAttachedPicture(const AVStream* AStream)
{
    return (AStream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// Scans every stream of every opened input (cover art counts as no video). Throws FFMpegException
// "invalid codec_type of input file" for a stream whose type is outside the
// library's range (unknown .. attachment).
TInputMediaTypes ScanInputMediaTypes(std::span<const TInputContextPtr> AInputs);

// What the option state asks of the next output file.
struct TStreamRequest {
    bool VideoCopy = false, AudioCopy = false, SubtitleCopy = false;
    bool VideoCodecNamed = false, AudioCodecNamed = false, SubtitleCodecNamed = false;
    bool VideoDisabled = false, AudioDisabled = false, SubtitleDisabled = false;
};

// The streams an output file is created with, in this order.
struct TOutputStreamChoice {
    bool Video = false;
    bool Audio = false;
    bool Subtitle = false;
};

// A type is used when it is copied, when the format has a default codec of
// that type, or when a codec of that type is named; with inputs open, only
// types some input holds stay used. A disabled type is never created.
TOutputStreamChoice ChooseOutputStreams(const AVOutputFormat& AFormat, const TStreamRequest& ARequest,
    const std::optional<TInputMediaTypes>& AInputs);

// ---- Video encoder parameters

// The frame rate an encoder runs at: ARequested when the encoder lists no
// rates (ASupported null or empty), otherwise the listed rate nearest to it.
// Nearness is the absolute difference of the two fractions, compared exactly;
// of equally near rates the first listed wins. ASupported ends with {0, 0}.
AVRational NearestSupportedRate(AVRational ARequested, const AVRational* ASupported);

// True when an encoder must be allowed unofficial extensions to run at
// ARate: mpeg1video's extra rates (15, 12, 10, 5 ...) outside the eight that
// MPEG-1 defines.
bool RateNeedsUnofficialCompliance(AVCodecID ACodec, AVRational ARate);

// The pixel aspect ratio that shows a AWidth x AHeight picture at the frame
// aspect ratio AFrameAspect: the nearest fraction with numerator and
// denominator up to 255. 0/1 when no aspect is set or the size is empty.
AVRational SampleAspectFromFrameAspect(float AFrameAspect, int AWidth, int AHeight);

// ARequested when the encoder lists no pixel formats (ASupported null) or
// lists it, otherwise the encoder's first. ASupported ends with
// AV_PIX_FMT_NONE.
AVPixelFormat ChooseEncoderPixelFormat(AVPixelFormat ARequested, const AVPixelFormat* ASupported);

// One rate-control override: frames AStart..AEnd (inclusive) coded with a
// fixed quantiser (q > 0) or with the quality scaled by a factor.
struct TRcOverrideEntry {
    int StartFrame = 0;
    int EndFrame = 0;
    int QScale = 0;
    float QualityFactor = 0;
    bool operator==(const TRcOverrideEntry&) const = default;
};

// Parses "start,end,q/start,end,q/...": q > 0 gives quantiser q and factor
// 1.0, otherwise quantiser 0 and factor -q / 100. Each entry needs all three
// numbers, the first two followed by a comma; anything else throws
// FFMpegException "error parsing rc_override".
std::vector<TRcOverrideEntry> ParseRcOverride(std::string_view AText);

// Hands the entries to a fresh encoder context (one without a table yet),
// which frees them with itself. Throws FFMpegException on an allocation
// failure.
void SetRcOverride(AVCodecContext* AContext, const std::vector<TRcOverrideEntry>& AEntries);

// ---- Muxer settings

// A muxer time setting ("muxdelay", "muxpreload") given in seconds, in whole
// microseconds toward zero, limited to what an int holds; not a number
// gives 0.
int MuxerMicroseconds(double ASeconds);

// ---- Output file meta data

struct TOutputMetadata {
    std::string Title, Author, Copyright, Comment, Album, Genre;
    int Year = 0;
    int Track = 0;
    int64_t Timestamp = 0; // seconds since 1970, 0 = none
};

// Writes the set items into the file's meta data under the keys the muxers
// read (title, artist, copyright, comment, album, genre, date, track,
// creation_time): texts when not empty, cut to 511 bytes (genre 31) without
// splitting a UTF-8 character; year and track when greater than 0; the time
// stamp as an ISO 8601 UTC time when not 0.
void SetOutputMetadata(AVDictionary** AMetadata, const TOutputMetadata& AItems);

// The time stamp as the muxers' creation_time text, "2008-12-01T10:00:00.000000Z".
std::string CreationTimeText(int64_t AUnixSeconds);

// A stream language: the first three characters of ALanguage.
std::string StreamLanguage(const std::string& ALanguage);

} // namespace trevalux
