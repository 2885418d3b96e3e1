// H.264 for devices that decode only part of it.
//
// The iPod and the 3GPP/3GPP2 phones play H.264 only in the Baseline profile
// and only up to a level; libx264 on its own writes the High profile, which
// they refuse. The rule lives here, in the translation, because only the
// translation knows which device a conversion is for: an iPod file and a plain
// MP4 file are the same container with the same encoder to the engine.
//
// The constraint reaches the engine as two options of its own vocabulary in
// the record's ExtOptions: "vprofile" (the video encoder's profile number, 66
// = Baseline) and "vlevel" (its level as level_idc, 30 = level 3.0). The "v"
// prefix keeps them off the audio encoder, whose profile numbers mean other
// things.
#pragma once

#include <optional>
#include <string>

#include "engine/trevalux_engine.h"

namespace trevalux {

// The profile number of H.264 Baseline, as the encoder context spells it.
inline constexpr int kH264BaselineProfile = 66;

struct TH264Constraint {
    int Profile = kH264BaselineProfile;
    int Level = 0; // level_idc: 10 for 1.0, 11 for 1.1 ... 30 for 3.0
};

// The level_idc of the lowest level among 1.0 .. 3.0 whose limits (macroblocks
// per frame, macroblocks per second, Baseline bit rate) hold a picture of
// AWidth x AHeight at AFrameRate frames per second and ABitRate bit/s;
// 3.0 when the values are unknown (zero or less) or exceed it.
int H264LevelFor(int AWidth, int AHeight, double AFrameRate, int64_t ABitRate);

// The constraint for catalogue row AKind with the video encoder AVideoCodec
// and the record's frame size, frame rate and video bit rate: iPod (row 3)
// Baseline 3.0; 3GP and 3G2 (rows 0 and 1) Baseline at H264LevelFor. None
// for other rows or other encoders.
std::optional<TH264Constraint> DeviceH264Constraint(int AKind, const TOutputOptions& AOptions);

// Adds the constraint of DeviceH264Constraint, if any, to AOptions.ExtOptions.
void ApplyDeviceH264Constraint(int AKind, TOutputOptions& AOptions);

} // namespace trevalux
