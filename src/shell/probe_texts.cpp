/*
 * Formats what the probe reports (pixel size, frame rate, duration) as the file list's column
 * texts, with a blank or "Unknown" where a value is missing. DurationColumnText passes whole
 * seconds through DurationText.
 */
#include "shell/probe_texts.h"

#include <cmath>

namespace trevalux {

namespace {

QString TwoDigits(int64_t AValue)
{
    return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0'));
}

} // namespace

QString VideoSizeText(int32_t AWidth, int32_t AHeight)
{
    return QString::number(AWidth) + QLatin1Char('x') + QString::number(AHeight);
}

QString FrameRateColumnText(int32_t ANumerator, int32_t ADenominator)
{
    if (ADenominator == 0)
        return kNoVideoText;
    // 30000/1001 is 29.97003; times 100 is 2997.003, which rounds to 2997 and gives back 29.97.
    // The 'g' format with 15 digits then drops the trailing zeros.
    const double rate = static_cast<double>(ANumerator) / ADenominator;
    if (!std::isfinite(rate) || rate <= 0)
        return kNoVideoText;
    // Round half to even, as the list always did.
    const double rounded = std::nearbyint(rate * 100.0) / 100.0;
    return QString::number(rounded, 'g', 15);
}

QString DurationText(double ASeconds)
{
    // Seconds are the rounded remainder after the whole minutes: 59.4 gives minutes 0 and seconds
    // 59.
    const int64_t minutes = static_cast<int64_t>(std::trunc(ASeconds / 60.0));
    const int64_t seconds
        = static_cast<int64_t>(std::nearbyint(ASeconds - 60.0 * static_cast<double>(minutes)));
    const int64_t hours = minutes / 60;
    return TwoDigits(hours) + QLatin1Char(':') + TwoDigits(minutes % 60) + QLatin1Char(':')
        + TwoDigits(seconds);
}

QString DurationColumnText(int64_t AMicroseconds)
{
    // Integer division drops the sub-second part before the conversion: 205999999 gives 205, which
    // becomes "00:03:25".
    const QString text = DurationText(static_cast<double>(AMicroseconds / 1000000));
    return text.contains(QLatin1Char('-')) ? kUnknownDuration : text;
}

} // namespace trevalux
