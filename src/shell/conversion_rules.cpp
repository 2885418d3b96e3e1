/*
 * Computes the values and texts the conversion driver writes for a row: the volume step for a
 * slider position, the FrameAspectRatio, the recording limit, and the progress, size and frame
 * texts. AspectRatioFor measures the shape through SizeQuotient and formats it through AspectText.
 * ShapeAsConverted can exchange a quarter-turned row's sides and invert its aspect to give the
 * stored shape that "Original" measures. ProgressText builds on ProgressPosition, and no function
 * keeps state.
 */
#include "shell/conversion_rules.h"

#include <algorithm>
#include <cmath>

#include <QStringList>

namespace trevalux {

namespace {

const QString kUnknownVideoSize = QStringLiteral("640x480");
// Display aspects closer than this to width over height are square pixels
// (the probe reports the aspect in single precision).
constexpr double kSquarePixelTolerance = 1e-4;

// Width over height of a "WxH" text, or nothing.
std::optional<double> SizeQuotient(const QString& AVideoSize)
{
    QString size = AVideoSize.trimmed();
    if (size.isEmpty())
        size = kUnknownVideoSize;
    // Only the first 'x' splits: "1920x1080" gives 1920 and 1080, and a text without 'x' gives
    // nothing.
    const qsizetype x = size.indexOf(QLatin1Char('x'));
    if (x < 0)
        return std::nullopt;
    bool width_ok = false;
    bool height_ok = false;
    const double width = size.left(x).toDouble(&width_ok);
    const double height = size.mid(x + 1).toDouble(&height_ok);
    if (!width_ok || !height_ok)
        return std::nullopt;
    // A height of 0 makes the quotient infinite, or NaN for "0x0", and the check below turns
    // either into nothing.
    const double quotient = width / height;
    if (!std::isfinite(quotient))
        return std::nullopt;
    return quotient;
}

// Whether the last "autorotate" of "name=value" lines is 0.
bool KeepsStoredPicture(const std::string& AOptionLines)
{
    // Each autorotate line overwrites this, so the last one decides; without any, the picture is
    // turned.
    bool keep = false;
    for (const QString& line : QString::fromStdString(AOptionLines).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("autorotate"))
            continue;
        bool number = false;
        // Base 0 also reads "0x" hex and leading-zero octal; a value that is not a number counts
        // as not keeping.
        const qlonglong value = line.mid(equals + 1).trimmed().toLongLong(&number, 0);
        keep = number && value == 0;
    }
    return keep;
}

} // namespace

void ShapeAsConverted(
    bool AQuarterTurn, const std::string& AInputOptions, QString& AVideoSize, double& ADisplayAspect)
{
    if (!AQuarterTurn || !KeepsStoredPicture(AInputOptions))
        return;
    const QStringList sides = AVideoSize.split(QLatin1Char('x'));
    // A size without exactly one 'x' stays as it is, while the aspect below is still inverted.
    if (sides.size() == 2)
        AVideoSize = sides[1] + QLatin1Char('x') + sides[0];
    // 0 (unknown) and -1 (no video) stay; 16/9 becomes 9/16.
    if (ADisplayAspect > 0)
        ADisplayAspect = 1.0 / ADisplayAspect;
}

const TVolumeStep& VolumeStep(int APosition)
{
    // Out-of-range positions take the end steps: -3 gives "0%", 15 gives "200%".
    return kVolumeSteps[static_cast<size_t>(std::clamp(APosition, kVolumeMinPosition, kVolumeMaxPosition))];
}

QString AspectText(double AValue)
{
    // 16/9 times 10000 is 17777.7…, rounded 17778, back to 1.7778; 'g' with 15 digits drops
    // trailing zeros, so 1.5 stays "1.5".
    return QString::number(std::nearbyint(AValue * 10000.0) / 10000.0, 'g', 15);
}

std::optional<QString> AspectRatioFor(int AAspectIndex, const QString& AVideoSize, double ADisplayAspect)
{
    switch (AAspectIndex) {
    case kAspect4To3:
        return QStringLiteral("4:3");
    case kAspect16To9:
        return QStringLiteral("16:9");
    case kAspectOriginal:
        break;
    default:
        return std::nullopt;
    }
    const std::optional<double> quotient = SizeQuotient(AVideoSize);
    // "720x576" with aspect 1.7778 gives quotient 1.25, so "1.7778" comes back; "1920x1080" with
    // 1.7778 matches within the tolerance and falls through to the size.
    if (std::isfinite(ADisplayAspect) && ADisplayAspect > 0
        && !(quotient && std::abs(*quotient - ADisplayAspect) < kSquarePixelTolerance))
        return AspectText(ADisplayAspect);
    if (!quotient)
        return kFallbackAspect;
    return AspectText(*quotient);
}

int32_t RecordingTimeFor(const QString& ADuration)
{
    if (ADuration == QLatin1String("00:00:00") || ADuration == QLatin1String("Unknown"))
        return kUnknownDurationLimit;
    return -1;
}

std::optional<int> ProgressPosition(int32_t ACurrentDuration, int32_t ATotalOutputDuration)
{
    if (ATotalOutputDuration <= 0)
        return std::nullopt;
    // A 64-bit product keeps currents above INT32_MAX / 100 from overflowing; 30000 of 60000 gives
    // 50, and a negative current clamps to 0.
    const int64_t position = static_cast<int64_t>(ACurrentDuration) * 100 / ATotalOutputDuration;
    return static_cast<int>(std::clamp<int64_t>(position, 0, INT32_MAX));
}

std::optional<QString> ProgressText(int32_t ACurrentDuration, int32_t ATotalOutputDuration)
{
    const std::optional<int> position = ProgressPosition(ACurrentDuration, ATotalOutputDuration);
    if (!position)
        return std::nullopt;
    // The position can pass 100 when the current outruns the total: 70000 of 60000 gives 116,
    // shown as "100%".
    return QString::number(std::min(*position, 100)) + QLatin1Char('%');
}

QString FileSizeText(int64_t ACurrentSize)
{
    // Under the default rounding mode halves go to even: 1500 bytes gives 2, 2500 gives 2.
    const double kilobytes = std::nearbyint(static_cast<double>(ACurrentSize) / 1000.0);
    return QStringLiteral("File Size : ") + QString::number(static_cast<qint64>(kilobytes))
        + QStringLiteral(" KBytes");
}

QString FramesText(int32_t AFrameNumber)
{
    return AFrameNumber == -1 ? QStringLiteral(" ") : QString::number(AFrameNumber);
}

} // namespace trevalux
