// Texts of the file list's information columns, made from what the media
// probe reports for a file: "640x480", "29.97", "00:03:25", "Unknown".
#pragma once

#include <cstdint>

#include <QString>

namespace trevalux {

// The text shown for a file without a video stream in "Video Size" and
// "FrameRate": a single blank.
inline const QString kNoVideoText = QStringLiteral(" ");
// "Duration" of a file whose duration is not known.
inline const QString kUnknownDuration = QStringLiteral("Unknown");

// Width, the letter x and height: "640x480".
QString VideoSizeText(int32_t AWidth, int32_t AHeight);

// The rate ANumerator / ADenominator rounded to two decimals (ties to even)
// in the shortest decimal form: 30000/1001 gives "29.97", 25/1 "25",
// 24000/1001 "23.98". A rate that is no number (a zero denominator, a
// rate not above 0) gives the no-video blank.
QString FrameRateColumnText(int32_t ANumerator, int32_t ADenominator);

// Hours, minutes and seconds of ASeconds, each with at least two digits:
// 205 gives "00:03:25", 3725 "01:02:05", 450000 "125:00:00". Negative
// values give a text with a minus sign in it.
QString DurationText(double ASeconds);

// The "Duration" column for a file duration in microseconds: whole seconds
// (truncated) through DurationText, or "Unknown" when that text holds a
// minus sign (no duration, or a negative one).
QString DurationColumnText(int64_t AMicroseconds);

} // namespace trevalux
