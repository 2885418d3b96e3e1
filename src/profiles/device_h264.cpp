/*
 * Chooses the H.264 Baseline level for the 3GP, 3G2 and iPod catalogue rows and adds it to the
 * option record. H264LevelFor walks a table of level limits from lowest to highest.
 * DeviceH264Constraint reads the frame size, rate and bit rate from the already filled record and
 * passes them to H264LevelFor. ApplyDeviceH264Constraint appends the result to ExtOptions, so it
 * must run after the encoder name and those fields are set.
 */
#include "profiles/device_h264.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "profiles/output_translation.h"

namespace trevalux {

namespace {

// Catalogue row numbers (Kind) of the devices handled here.
constexpr int kThreeGpKind = 0;
constexpr int kThreeG2Kind = 1;
constexpr int kIPodKind = 3;
constexpr int kIPodLevel = 30;

// Limits of the levels up to 3.0 (H.264 Table A-1): level_idc, macroblocks per
// second, macroblocks per frame, Baseline bit rate in kbit/s.
struct TLevelLimits {
    int Level;
    int64_t MacroblocksPerSecond;
    int64_t MacroblocksPerFrame;
    int64_t KiloBitRate;
};

constexpr std::array<TLevelLimits, 8> kLevels {{
    {10, 1485, 99, 64},
    {11, 3000, 396, 192},
    {12, 6000, 396, 384},
    {13, 11880, 396, 768},
    {20, 11880, 396, 2000},
    {21, 19800, 792, 4000},
    {22, 20250, 1620, 4000},
    {30, 40500, 1620, 10000},
}};

bool ParseSize(const std::string& AText, int& AWidth, int& AHeight)
{
    return std::sscanf(AText.c_str(), "%dx%d", &AWidth, &AHeight) == 2;
}

} // namespace

int H264LevelFor(int AWidth, int AHeight, double AFrameRate, int64_t ABitRate)
{
    if (AWidth <= 0 || AHeight <= 0 || !(AFrameRate > 0))
        return kLevels.back().Level;
    // Dimensions round up to whole 16-pixel macroblocks. For example, 176x144 at 15 fps and 128000
    // bit/s gives 11*9 = 99 per frame and 1485 per second; level 10 fails only on bit rate (limit
    // 64000), so 11 is returned.
    const int64_t per_frame = static_cast<int64_t>((AWidth + 15) / 16) * ((AHeight + 15) / 16);
    const double per_second = static_cast<double>(per_frame) * AFrameRate;
    for (const TLevelLimits& level : kLevels) {
        if (per_frame <= level.MacroblocksPerFrame
            && per_second <= static_cast<double>(level.MacroblocksPerSecond)
            && ABitRate <= level.KiloBitRate * 1000)
            return level.Level;
    }
    return kLevels.back().Level;
}

std::optional<TH264Constraint> DeviceH264Constraint(int AKind, const TOutputOptions& AOptions)
{
    if (AOptions.VideoCodec != "libx264")
        return std::nullopt;
    TH264Constraint constraint;
    if (AKind == kIPodKind) {
        constraint.Level = kIPodLevel;
        return constraint;
    }
    if (AKind != kThreeGpKind && AKind != kThreeG2Kind)
        return std::nullopt;
    int width = 0;
    int height = 0;
    // An unparsable size becomes 0 x 0, which yields level 30; an empty or zero frame rate does
    // the same.
    if (!ParseSize(AOptions.FrameSize, width, height))
        width = height = 0;
    const double rate = AOptions.FrameRate.empty() ? 0.0 : std::strtod(AOptions.FrameRate.c_str(), nullptr);
    constraint.Level = H264LevelFor(width, height, rate, AOptions.VideoBitrate);
    return constraint;
}

void ApplyDeviceH264Constraint(int AKind, TOutputOptions& AOptions)
{
    const std::optional<TH264Constraint> constraint = DeviceH264Constraint(AKind, AOptions);
    if (!constraint)
        return;
    AppendOptionLines(AOptions.ExtOptions,
        "vprofile=" + std::to_string(constraint->Profile) + "\nvlevel=" + std::to_string(constraint->Level));
}

} // namespace trevalux
