// The small rules of the conversion driver, kept apart from its run state so
// that each can be checked on its own: the volume slider's steps, the aspect
// ratio of a row, the recording limit for rows of unknown duration and the
// texts a progress report turns into.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <QString>

namespace trevalux {

// One position of the volume slider: its caption and the value that goes
// into TOutputOptions::AudioVolume (256 means unchanged, so 100% is 255 and
// 200% is 600; both as the program always had them).
struct TVolumeStep {
    const char* Caption;
    int32_t Value;
};

inline constexpr int kVolumeMinPosition = 0;
inline constexpr int kVolumeMaxPosition = 10;
inline constexpr int kVolumeDefaultPosition = 5;

inline constexpr std::array<TVolumeStep, 11> kVolumeSteps {{
    {"0%", 1},
    {"20%", 50},
    {"40%", 100},
    {"60%", 150},
    {"80%", 200},
    {"100%", 255},
    {"120%", 300},
    {"140%", 350},
    {"160%", 400},
    {"180%", 450},
    {"200%", 600},
}};

// The step of slider position APosition, clamped to 0..10.
const TVolumeStep& VolumeStep(int APosition);

// Positions of the aspect ratio list: "Original", "4:3 (Standard",
// "16:9 (Wide Screen)".
inline constexpr int kAspectOriginal = 0;
inline constexpr int kAspect4To3 = 1;
inline constexpr int kAspect16To9 = 2;

// The text "Original" gives when the row's size cannot be read.
inline const QString kFallbackAspect = QStringLiteral("1.3333");

// AValue rounded to four decimals (ties to even) in the shortest decimal
// form: 1.5, 1.3333, 1.7778.
QString AspectText(double AValue);

// FrameAspectRatio for a row: "4:3" and "16:9" for those list positions;
// for "Original" the row's picture shape. Nothing for no selection (-1), so
// the record keeps what the profile set.
//
// "Original": a probed display aspect ADisplayAspect (width x sample aspect
// / height) above 0 is the shape, so that sources with non-square pixels
// (720x576 PAL 16:9) keep it. Otherwise, and whenever it equals width over
// height anyway, the shape is width over height of AVideoSize ("720x480",
// trimmed; empty counts as "640x480"); a size that cannot be read gives
// "1.3333".
std::optional<QString> AspectRatioFor(int AAspectIndex, const QString& AVideoSize, double ADisplayAspect);

// The picture shape "Original" works from for a row whose picture players
// turn a quarter (AQuarterTurn: its "Video Size" AVideoSize and display
// aspect ADisplayAspect are of the turned picture). The engine turns it too,
// unless the extra input options AInputOptions ("name=value" lines) keep
// pictures as stored: their last "autorotate" is 0. Then the stored shape
// comes back: the sides exchanged ("360x640" gives "640x360") and a known
// display aspect (above 0) inverted. Otherwise both stay.
void ShapeAsConverted(
    bool AQuarterTurn, const std::string& AInputOptions, QString& AVideoSize, double& ADisplayAspect);

// RecordingTime for a row: ten hours (in milliseconds) when its duration is
// "00:00:00" or "Unknown", so that a source without an end still stops;
// otherwise -1 (no limit).
inline constexpr int32_t kUnknownDurationLimit = 36000000;
int32_t RecordingTimeFor(const QString& ADuration);

// ACurrent * 100 div ATotal (milliseconds) for the progress bar, or nothing
// when ATotal is not above 0. Never below 0.
std::optional<int> ProgressPosition(int32_t ACurrentDuration, int32_t ATotalOutputDuration);
// The row's "Progress" text: that position capped at 100, then "%".
std::optional<QString> ProgressText(int32_t ACurrentDuration, int32_t ATotalOutputDuration);
// "File Size : " + bytes / 1000 rounded + " KBytes".
QString FileSizeText(int64_t ACurrentSize);
// The row's "Frames": the number, or a single blank for -1.
QString FramesText(int32_t AFrameNumber);

} // namespace trevalux
