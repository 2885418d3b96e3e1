// The preview player's pure rules: the volume scale of the speaker menu and
// the bitmap file a snapshot is saved as. No state, no threads.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

namespace trevalux {

inline const QString kMsgNoVideoCodec = QStringLiteral("No Video Codec To Play This File!");

// The speaker menu's three levels on the linear scale 0 to 10000.
enum TVolumeLevel { vlFull, vlHalf, vlMute };

struct TVolumeLevelRow {
    const char* Caption; // the menu item
    int Linear;
    const char* Picture; // the button's picture (a resource name)
};

inline constexpr std::array<TVolumeLevelRow, 3> kVolumeLevels = {{
    {"Full Volume", 10000, "spkfull"},
    {"Half Volume", 6000, "spkhalf"},
    {"Mute", 10, "spkmute"},
}};
static_assert(kVolumeLevels[vlFull].Linear == 10000 && kVolumeLevels[vlMute].Linear == 10);

inline constexpr int kVolumeLinearMax = 10000;

// A linear volume v (clamped to 0..10000) in hundredths of a decibel:
// round(ln(v + 1) * 1085.73) - 10000. 10000 gives 0, 6000 gives -554,
// 10 gives -7397.
int VolumeHundredthsDb(int ALinear);
// The factor a sample is multiplied by at linear volume ALinear.
double VolumeGain(int ALinear);
// Multiplies ACount samples by AGain, saturating at the 16-bit range.
void ApplyGain(int16_t* ASamples, size_t ACount, double AGain);

// Writes a 24-bit uncompressed bitmap file of AWidth x AHeight pixels from
// RGB24 rows (top row first, AWidth * 3 bytes each). The file appears only
// when complete; false with AError set otherwise.
bool WriteBitmap24(const QString& APath, int AWidth, int AHeight, const uint8_t* ARgb, QString& AError);

} // namespace trevalux
