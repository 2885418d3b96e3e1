// How the two task records become options: the extra option text first, then
// every set field through the same handlers the option names use, and for
// the output the target preset and the hook wiring last.
#include <algorithm>
#include <limits>

#include "engine/options/option_state.h"
#include "engine/options/option_text.h"

namespace trevalux {

namespace {

// Milliseconds to microseconds, saturating instead of overflowing.
int64_t MsToUs(int64_t AMs)
{
    // kLimit is 9223372036854775, so the clamped value times 1000 cannot overflow; the -1 that
    // StrToInt64Def returns for bad text becomes -1000.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000;
    return std::clamp(AMs, -kLimit, kLimit) * 1000;
}

// A meta data text as the record carried it: zero-terminated, at most AMax characters.
std::string MetaText(const std::string& AText, std::size_t AMax)
{
    // find gives npos when there is no zero, so the cut falls at AMax: "ab\0cd" gives "ab", and a
    // 600-character title gives its first 511.
    return AText.substr(0, std::min(AText.find('\0'), AMax));
}

} // namespace

// Turns every CR LF pair and every lone CR into LF, then hands each line to ApplyOption split at
// its first "=". So "vf=scale=640:-1" has the name "vf" and the value "scale=640:-1", and a line
// without "=" is passed with an empty value.
void TFFmpegOptionState::ApplyOptionText(const std::string& AText)
{
    std::string text;
    // Only the whole text is trimmed: leading and trailing blank lines go, but blanks inside a
    // line reach ApplyOption as they are.
    const std::string trimmed = TrimText(AText);
    text.reserve(trimmed.size());
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == '\r') {
            text += '\n';
            if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n')
                ++i;
        } else {
            text += trimmed[i];
        }
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        // After the last line pos passes text.size(), and the loop ends.
        pos = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            ApplyOption(line, std::string());
        else
            ApplyOption(line.substr(0, equals), line.substr(equals + 1));
    }
}

// Applies the option text before the fields, so a set field wins over the same option in the text.
void TFFmpegOptionState::ApplyInputOptions(const TInputOptions& AOptions)
{
    ApplyOptionText(AOptions.ExtOptions);
    SetFileFormat(AOptions.FileFormat, TFormatSide::fsInput);
    // Widened before the product so that a large millisecond count cannot overflow 32 bits; the -1
    // default and 0 both leave StartTime untouched.
    const int64_t start = static_cast<int64_t>(AOptions.StartTime) * 1000;
    if (start > 0)
        StartTime = start;
    // Program 0 is applied; only negative values are skipped.
    if (AOptions.ProgramID >= 0)
        ProgramId = AOptions.ProgramID;
}

void TFFmpegOptionState::ApplyOutputOptions(const TOutputOptions& AOptions)
{
    // Values of 0 or less, the -1 default among them, leave the option as it is; other values go
    // in as decimal text through the same setter the option names use.
    const auto generic_if_positive = [this](const char* AName, int32_t AValue) {
        if (AValue > 0)
            ApplyGenericOption(AName, std::to_string(AValue));
    };

    // 1. The option text, so that every field below overrides it.
    ApplyOptionText(AOptions.ExtOptions);

    // 2. The fields, in record order.
    SetFileFormat(AOptions.FileFormat, TFormatSide::fsOutput);
    generic_if_positive("packetsize", AOptions.PacketSize);
    generic_if_positive("muxrate", AOptions.MuxRate);
    if (AOptions.MuxDelay > 0)
        MuxMaxDelay = AOptions.MuxDelay;
    if (AOptions.MuxPreload > 0)
        MuxPreload = AOptions.MuxPreload;
    SetCodecName(AVMEDIA_TYPE_AUDIO, AOptions.AudioCodec);
    if (AOptions.DisableAudio)
        AudioDisable = 1;
    // 0 is applied; only negative values are skipped.
    if (AOptions.AudioVolume >= 0)
        AudioVolume = AOptions.AudioVolume;
    SetAudioChannels(AOptions.AudioChannels);
    SetAudioSampleRate(AOptions.AudioSampleRate);
    generic_if_positive("ab", AOptions.AudioBitrate);
    generic_if_positive("abt", AOptions.AudioBitrateTolerance);
    // Assigned unconditionally, so the record's value, even an empty one, replaces what the option
    // text set.
    AudioLanguage = AOptions.AudioLanguage;
    AudioSyncMethod = AOptions.AudioSyncMethod;
    SetCodecTag(AVMEDIA_TYPE_AUDIO, AOptions.AudioTag);
    SetCodecName(AVMEDIA_TYPE_VIDEO, AOptions.VideoCodec);
    if (AOptions.DisableVideo)
        VideoDisable = 1;
    SetFrameRate(AOptions.FrameRate);
    SetFrameSize(AOptions.FrameSize);
    SetAspect(AOptions.FrameAspectRatio);
    SetCrop(0, AOptions.CropTop);
    SetCrop(1, AOptions.CropBottom);
    SetCrop(2, AOptions.CropLeft);
    SetCrop(3, AOptions.CropRight);
    SetPad(0, AOptions.PadTop);
    SetPad(1, AOptions.PadBottom);
    SetPad(2, AOptions.PadLeft);
    SetPad(3, AOptions.PadRight);
    SetPadColor(AOptions.PadColor);
    generic_if_positive("gop", AOptions.GOPSize);
    generic_if_positive("vb", AOptions.VideoBitrate);
    generic_if_positive("maxrate", AOptions.VideoMaxRate);
    generic_if_positive("minrate", AOptions.VideoMinRate);
    generic_if_positive("bt", AOptions.VideoBitrateTolerance);
    generic_if_positive("bufsize", AOptions.VideoBufSize);
    VideoSyncMethod = AOptions.VideoSyncMethod;
    SetCodecTag(AVMEDIA_TYPE_VIDEO, AOptions.VideoTag);
    if (AOptions.DisableSubtitle)
        SubtitleDisable = 1;
    SubtitleLanguage = AOptions.SubtitleLanguage;
    CopyTimestamps = AOptions.CopyTimestamps;
    // Kept twice: saturated in microseconds, and in milliseconds as the record gave it.
    if (AOptions.RecordingTime > 0) {
        RecordingTime = MsToUs(AOptions.RecordingTime);
        RecordingTimeMs = AOptions.RecordingTime;
    }
    // -1 leaves the time stamp unset and 0 takes the present moment; with no offset, 25569.5
    // becomes 43200 seconds, which is noon of 1970-01-01 UTC.
    if (AOptions.Timestamp >= 0) {
        const double date_time = AOptions.Timestamp == 0 ? NowAsDateTime() : AOptions.Timestamp;
        RecordingTimestamp = DateTimeToUnixSeconds(date_time, LocalUtcOffsetDays());
    }
    if (AOptions.Year > 0)
        Year = AOptions.Year;
    if (AOptions.Track > 0)
        Track = AOptions.Track;
    // Cut at the first zero character and at the record's limit.
    Title = MetaText(AOptions.Title, kMetaTextMax);
    Author = MetaText(AOptions.Author, kMetaTextMax);
    Copyright = MetaText(AOptions.Copyright, kMetaTextMax);
    Comment = MetaText(AOptions.Comment, kMetaTextMax);
    Album = MetaText(AOptions.Album, kMetaTextMax);
    Genre = MetaText(AOptions.Genre, kGenreTextMax);

    // 3. The target preset replaces what the fields set.
    static constexpr const char* kTargets[] = {nullptr, "vcd", "svcd", "dvd"};
    // Other Target values, 0 among them, apply no preset; the dv presets cannot be chosen from the
    // record.
    if (AOptions.Target >= 1 && AOptions.Target <= 3) {
        // TargetNorm 1 or 2 forces the norm; any other value lets ApplyTarget guess it, and the
        // guess falls back to PAL only for TargetNormDefault 1.
        const char* norm = AOptions.TargetNorm == 1 ? "pal" : AOptions.TargetNorm == 2 ? "ntsc" : "auto";
        const char* fallback = AOptions.TargetNormDefault == 1 ? "pal" : "ntsc";
        ApplyTarget(kTargets[AOptions.Target], norm, fallback);
    }

    // 4. Hooks.
    if (AOptions.CustomHook)
        Host.ConnectCustomHook();
    else if (AOptions.BeforeHook)
        Host.ConnectBeforeHook();
    else
        SetHookRanges(AOptions.HookRanges);
}

// Parses comma-separated "start-end" items in milliseconds into microsecond ranges sorted by their
// ends: " 5000-6000, 1000-2000" gives {1000000, 2000000} then {5000000, 6000000}.
void TFFmpegOptionState::SetHookRanges(const std::string& AText)
{
    HookRanges.clear();
    HookRangePos = 0;
    const std::string text = TrimText(AText);
    std::size_t pos = 0;
    for (;;) {
        std::size_t comma = text.find(',', pos);
        const bool last = comma == std::string::npos;
        if (last)
            comma = text.size();
        // StrToInt64Def skips the leading blanks after the dash, and trimming the item removed the
        // trailing ones.
        const std::string item = TrimText(std::string_view(text).substr(pos, comma - pos));
        const std::size_t dash = item.find('-');
        const std::string start_text = TrimText(std::string_view(item).substr(0, dash));
        const std::string end_text = dash == std::string::npos ? std::string() : item.substr(dash + 1);
        const int64_t start = MsToUs(StrToInt64Def(start_text, -1));
        const int64_t end = MsToUs(StrToInt64Def(end_text, -1));
        // An empty or unreadable end gives -1000 and fails end >= 0, so an item without "-" or an
        // empty text leaves no range. The start may still be negative: "-3000" keeps {-1000,
        // 3000000}.
        if (end >= start && end >= 0)
            HookRanges.push_back({start, end});
        if (last)
            break;
        pos = comma + 1;
    }
    // std::sort is not stable, so ranges with equal ends keep no particular order.
    std::sort(HookRanges.begin(), HookRanges.end(),
        [](const THookRange& A, const THookRange& B) { return A.End < B.End; });
}

} // namespace trevalux
