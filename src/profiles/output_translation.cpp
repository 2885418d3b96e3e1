/*
 * Turns the texts selected in the profile lists into encoder names and numbers in a TOutputOptions
 * record. SetCodecOOP finds the catalogue row of the selected format and dispatches by its Kind to
 * one of four translations. The mobile and Apple translations share DeviceCommonSteps and then get
 * the H.264 constraint; the DivX translation wraps the generic GetAudioVideoCodec. Numbers come
 * from the text before the first blank, optionally times 1000, and the first failing number stops
 * the translation with its message in the result. List names map to encoder names by one
 * case-insensitive lookup.
 */
#include "profiles/output_translation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <span>

#include "profiles/device_h264.h"
#include "profiles/format_catalogue.h"

namespace trevalux {

namespace {

struct TNameMapping {
    std::string_view ListText; // lower case
    std::string_view Encoder;
};

// Looked up after lower-casing the list text: "H264" gives "libx264", while an unlisted name comes
// back lower-cased, so "MPEG4" gives "mpeg4".
constexpr std::array<TNameMapping, 4> kVideoNames {{
    {"h264", "libx264"},
    {"xvid", "libxvid"},
    {"wmv2x", "wmv2"},
    {"mpeg4_qt", "mpeg4"},
}};
// The mobile and Apple translations only know the first two.
constexpr std::span<const TNameMapping> kDeviceVideoNames(kVideoNames.data(), 2);

constexpr std::array<TNameMapping, 12> kAudioNames {{
    {"aac", "libfaac"},
    {"ac3", "ac3"},
    {"flac", "flac"},
    {"asf", "mp3"},
    {"mp3", "libmp3lame"},
    {"m4a", "mpeg4aac"},
    {"mpeg4aac", "libfaac"},
    {"ra", "ac3"},
    {"wma7x", "wmav2"},
    {"wav", "pcm_s16le"},
    {"mpeg4aac_qt", "libfaac"},
    {"amr_nb", "libamr_nb"},
}};

constexpr std::array<std::string_view, 10> kAudioOnlyCodes {
    "aac",
    "au",
    "mp2",
    "mp3",
    "wav",
    "wma",
    "ra",
    "m4a",
    "asf",
    "amr",
};

constexpr std::string_view kOriginalSize = "Original Video Size";

// Fixed encoders of the device translations, whatever the audio list shows.
constexpr std::string_view kMobileAudioEncoder = "libamr_nb";
constexpr std::string_view kAppleAudioEncoder = "libfaac";

// Standalone DivX players check the FourCC of the video stream.
constexpr std::string_view kDivXVideoTag = "DX50";

enum class TTranslationKind { tkMobile, tkApple, tkGeneric, tkDivX };

struct TTranslationRow {
    int Kind;
    TTranslationKind Translation;
};

// Maps a catalogue Kind to its translation. SetCodecOOP takes the first entry with the row's Kind,
// and a Kind absent here gets no translation at all.
constexpr std::array<TTranslationRow, 20> kTranslations {{
    {0, TTranslationKind::tkMobile},
    {1, TTranslationKind::tkMobile},
    {3, TTranslationKind::tkApple},
    {10, TTranslationKind::tkApple},
    {13, TTranslationKind::tkApple},
    {18, TTranslationKind::tkGeneric},
    {19, TTranslationKind::tkGeneric},
    {20, TTranslationKind::tkGeneric},
    {22, TTranslationKind::tkGeneric},
    {23, TTranslationKind::tkDivX},
    {26, TTranslationKind::tkGeneric},
    {27, TTranslationKind::tkGeneric},
    {28, TTranslationKind::tkGeneric},
    {29, TTranslationKind::tkGeneric},
    {31, TTranslationKind::tkGeneric},
    {37, TTranslationKind::tkGeneric},
    {40, TTranslationKind::tkGeneric},
    {41, TTranslationKind::tkGeneric},
    {44, TTranslationKind::tkGeneric},
    {45, TTranslationKind::tkGeneric},
}};

std::string Lower(std::string_view AText)
{
    std::string lower(AText);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string_view Trim(std::string_view AText)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!AText.empty() && blank(AText.front()))
        AText.remove_prefix(1);
    while (!AText.empty() && blank(AText.back()))
        AText.remove_suffix(1);
    return AText;
}

// One lookup, no chaining; any other text passes unchanged.
std::string MapName(std::span<const TNameMapping> AMap, std::string_view AListText)
{
    std::string lower = Lower(AListText);
    for (const TNameMapping& mapping : AMap) {
        if (mapping.ListText == lower)
            return std::string(mapping.Encoder);
    }
    return lower;
}

// The part of a text before its first blank; empty when there is no blank.
std::string_view LeadingPart(std::string_view AText)
{
    const std::size_t blank = AText.find(' ');
    return blank == std::string_view::npos ? std::string_view() : AText.substr(0, blank);
}

// Decimal integer with an optional sign, within 32 bits; anything else is a
// conversion error naming the text.
TTextNumber ToInteger(const std::string& ADigits)
{
    TTextNumber number;
    std::string_view digits = ADigits;
    const bool negative = !digits.empty() && digits.front() == '-';
    // The sign is stripped before the digits are read, so a lone "-" or "+" leaves nothing and is
    // an error.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    int64_t value = 0;
    bool valid = !digits.empty();
    for (char c : digits) {
        // The check runs before each multiply, because any value above 214748364 would pass 2^31
        // after another digit. 2147483648 itself gets through so that "-2147483648" gives
        // INT32_MIN; as a positive value it fails the range test below.
        if (c < '0' || c > '9' || value > (int64_t {INT32_MAX} + 1) / 10) {
            valid = false;
            break;
        }
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    if (!valid || value > INT32_MAX || value < INT32_MIN) {
        number.Error = "'" + ADigits + "' is not a valid integer value";
        return number;
    }
    number.Value = static_cast<int32_t>(value);
    return number;
}

// Reads the number of a text into AField; on failure the field is left alone
// and the error is copied to AResult.
bool Store(const TTextNumber& ANumber, int32_t& AField, TTranslation& AResult)
{
    if (!ANumber.Ok()) {
        AResult.Error = ANumber.Error;
        return false;
    }
    AField = ANumber.Value;
    return true;
}

// The device translations (mobile 3GP and Apple) share their first steps:
// video codec (with the short name map), video bit rate and sample rate.
bool DeviceCommonSteps(const TProfileLists& ALists, TOutputOptions& AOptions, TTranslation& AResult)
{
    AOptions.VideoCodec = MapName(kDeviceVideoNames, ALists.ComboVideoCodec.Text());
    // Short-circuit: a bad video bit rate stops before the sample rate is read, and its message
    // stays in AResult.
    return Store(KiloNumberOf(ALists.ComboVideoBitrate.Text()), AOptions.VideoBitrate, AResult)
        && Store(NumberOf(ALists.ComboSamplingRate.Text()), AOptions.AudioSampleRate, AResult);
}

TTranslation MobileTranslation(const TProfileLists& ALists, TOutputOptions& AOptions)
{
    TTranslation result;
    if (!DeviceCommonSteps(ALists, AOptions, result))
        return result;
    // The audio encoder is fixed and the audio codec list is not read; the channel count is forced
    // to 1 at the end.
    AOptions.AudioCodec = std::string(kMobileAudioEncoder);
    AOptions.FrameSize = GetFrameSizeOOP(ALists.ComboVideoSize.Text());
    // AMR rates are written in bits per second ("7400 bps").
    if (!Store(NumberOf(ALists.ComboAudioBitrate.Text()), AOptions.AudioBitrate, result))
        return result;
    AOptions.AudioChannels = 1;
    return result;
}

// The channel count and the audio-only flag are not touched: the output keeps
// the input's channel count.
TTranslation AppleTranslation(const TProfileLists& ALists, TOutputOptions& AOptions)
{
    TTranslation result;
    if (!DeviceCommonSteps(ALists, AOptions, result))
        return result;
    AOptions.AudioCodec = std::string(kAppleAudioEncoder);
    AOptions.FrameSize = GetFrameSizeOOP(ALists.ComboVideoSize.Text());
    // Any error is already copied into result by Store, so its return value is not needed here.
    Store(KiloNumberOf(ALists.ComboAudioBitrate.Text()), AOptions.AudioBitrate, result);
    return result;
}

TTranslation DivXTranslation(const TProfileLists& ALists, TOutputOptions& AOptions)
{
    TTranslation result = GetAudioVideoCodec(ALists, AOptions);
    // Compared after mapping, so the list texts "mpeg4_qt" and "MPEG4" both get the tag, while
    // "xvid" maps to libxvid and does not.
    if (AOptions.VideoCodec == "mpeg4")
        AOptions.VideoTag = std::string(kDivXVideoTag);
    return result;
}

} // namespace

TTextNumber NumberOf(std::string_view AText)
{
    // "44100 Hz" gives 44100; a text without a blank gives an empty part and so an error.
    return ToInteger(std::string(LeadingPart(AText)));
}

TTextNumber KiloNumberOf(std::string_view AText)
{
    // Three zeros are appended to the digits rather than multiplying, so "128 Kbps" becomes
    // "128000" and the 32-bit range check covers the scaled value.
    return ToInteger(std::string(LeadingPart(AText)) + "000");
}

TTranslation SetCodecOOP(const TProfileLists& ALists, TOutputOptions& AOptions)
{
    const TheAVCodec* row = FindCatalogueRow(ALists.ComboOutputFormat.Text());
    // With no catalogue row (a separator or an empty selection), a default result is returned and
    // AOptions is left unchanged.
    if (row == nullptr)
        return {};
    for (const TTranslationRow& translation : kTranslations) {
        if (translation.Kind != row->Kind)
            continue;
        switch (translation.Translation) {
        case TTranslationKind::tkMobile:
        case TTranslationKind::tkApple: {
            TTranslation result = translation.Translation == TTranslationKind::tkMobile
                ? MobileTranslation(ALists, AOptions)
                : AppleTranslation(ALists, AOptions);
            // Devices that refuse libx264's default profile (device_h264.h).
            if (result.Ok())
                ApplyDeviceH264Constraint(row->Kind, AOptions);
            return result;
        }
        case TTranslationKind::tkGeneric:
            return GetAudioVideoCodec(ALists, AOptions);
        case TTranslationKind::tkDivX:
            return DivXTranslation(ALists, AOptions);
        }
    }
    return {};
}

TTranslation GetAudioVideoCodec(const TProfileLists& ALists, TOutputOptions& AOptions)
{
    TTranslation result;
    const std::string& video_bitrate = ALists.ComboVideoBitrate.Text();
    const std::string& audio_bitrate = ALists.ComboAudioBitrate.Text();
    const std::string& sample_rate = ALists.ComboSamplingRate.Text();
    const std::string& size = ALists.ComboVideoSize.Text();

    AOptions.VideoCodec = MapName(kVideoNames, ALists.ComboVideoCodec.Text());
    // Codec names, size, channels and DisableVideo are set before any number is parsed, so they
    // stay in AOptions even when a bit rate fails below.
    AOptions.AudioCodec = MapName(kAudioNames, ALists.ComboAudioCodec.Text());
    // "Original Video Size" leaves the size empty: the output keeps the
    // source's frame size.
    if (size != kOriginalSize)
        AOptions.FrameSize = GetFrameSizeOOP(size);
    AOptions.AudioChannels = ALists.ComboAudioChannels.Text() == "Stereo" ? 2 : 1;
    // 3GP and 3G2 force one channel, whatever the channel list shows.
    if (ALists.CurrentFormatCode == "3GP" || ALists.CurrentFormatCode == "3G2")
        AOptions.AudioChannels = 1;
    // This function only ever sets the flag and never clears it.
    if (IsAudioOnlyFormatCode(ALists.CurrentFormatCode))
        AOptions.DisableVideo = true;
    if (!Store(KiloNumberOf(video_bitrate), AOptions.VideoBitrate, result))
        return result;
    // Case-sensitive: "128 Kbps" is read as 128000 and "7400 bps" as 7400.
    const bool kilo = audio_bitrate.find("Kbps") != std::string::npos;
    if (!Store(kilo ? KiloNumberOf(audio_bitrate) : NumberOf(audio_bitrate), AOptions.AudioBitrate, result))
        return result;
    // Last step; any failure is already in result, which is returned either way.
    Store(NumberOf(sample_rate), AOptions.AudioSampleRate, result);
    return result;
}

std::string GetFrameSizeOOP(std::string_view AText)
{
    // Keeps the text before the first "(" and drops every blank, so "640 x 480 (Wide)" gives
    // "640x480"; a text without "(" only loses its blanks.
    const std::size_t paren = AText.find('(');
    if (paren != std::string_view::npos)
        AText = AText.substr(0, paren);
    std::string size;
    for (char c : AText) {
        if (c != ' ')
            size += c;
    }
    return size;
}

std::string FrameRateText(const TProfileLists& ALists)
{
    const std::string& text = ALists.ComboVideoFramerate.Text();
    // "Auto" means 25 frames per second, not the source's rate.
    if (Lower(Trim(text)) == "auto")
        return "25";
    // Returns the text up to the first blank, so "29.97 fps" gives "29.97"; with no blank, find
    // gives npos and the whole text is returned.
    return text.substr(0, text.find(' '));
}

std::string VideoEncoderName(std::string_view AListText)
{
    return MapName(kVideoNames, AListText);
}

std::string AudioEncoderName(std::string_view AListText)
{
    return MapName(kAudioNames, AListText);
}

bool IsAudioOnlyFormatCode(std::string_view AFormatCode)
{
    const std::string lower = Lower(AFormatCode);
    // Compared lower-cased, so "MP3" and "mp3" both count as audio-only.
    return std::find(kAudioOnlyCodes.begin(), kAudioOnlyCodes.end(), lower) != kAudioOnlyCodes.end();
}

void AppendOptionLines(std::string& AText, std::string_view ALines)
{
    if (ALines.empty())
        return;
    // Adds a line break only between two pieces: "a=1" plus "b=2" becomes "a=1", a newline, then
    // "b=2". An empty text just takes the lines, and empty lines change nothing.
    if (!AText.empty() && AText.back() != '\n')
        AText += '\n';
    AText += ALines;
}

} // namespace trevalux
