// Output profiles: which choices each offered format puts in the lists and
// which entry each list starts at.
//
// A profile is data: for every list it either leaves the list alone (it keeps
// what the previous profile left) or replaces its entries and selects a
// default. FillProfile looks the selected format up in the catalogue, sets
// the current format code and applies the row's profile.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "profiles/choice_list.h"

namespace trevalux {

// Standard lists shared by many profiles (exact display texts, in order).
inline constexpr std::array<std::string_view, 13> kAudioBitratesAB13 {
    "32 Kbps",
    "40 Kbps",
    "48 Kbps",
    "64 Kbps",
    "80 Kbps",
    "96 Kbps",
    "112 Kbps",
    "128 Kbps",
    "160 Kbps",
    "192 Kbps",
    "224 Kbps",
    "256 Kbps",
    "320 Kbps",
};
inline constexpr std::array<std::string_view, 8> kSampleRatesSR8 {
    "8000 Hz",
    "16000 Hz",
    "22050 Hz",
    "32000 Hz",
    "44100 Hz",
    "48000 Hz",
    "54000 Hz",
    "96000 Hz",
};
// SR8 with the first entry spelled with two blanks (WAV and WMA).
inline constexpr std::array<std::string_view, 8> kSampleRatesSR8Wide {
    "8000  Hz",
    "16000 Hz",
    "22050 Hz",
    "32000 Hz",
    "44100 Hz",
    "48000 Hz",
    "54000 Hz",
    "96000 Hz",
};
inline constexpr std::array<std::string_view, 7> kFrameRatesFR7 {
    "Auto",
    "14.985 fps",
    "15.0 fps",
    "23.975 fps",
    "25.0 fps",
    "29.97 fps",
    "30.0 fps",
};
inline constexpr std::array<std::string_view, 23> kFrameSizesSZ23 {
    "Original Video Size",
    "128 x 96 (SQCIF)",
    "160 x 120 (QVGA)",
    "176 x 120",
    "176 x 144 (QCIF)",
    "192 x 144",
    "208 x 176",
    "220 x 176",
    "240 x 180",
    "320 x 200",
    "320 x 240 (VGA)",
    "352 x 240",
    "352 x 288 (CIF)",
    "480 x 272",
    "480 x 360",
    "480 x 480",
    "480 x 576",
    "624 x 352",
    "640 x 352",
    "640 x 480",
    "704 x 576 (4CIF)",
    "720 x 480",
    "720 x 576",
};
inline constexpr std::array<std::string_view, 13> kVideoBitratesVB13 {
    "192 Kbps",
    "200 Kbps",
    "216 Kbps",
    "384 Kbps",
    "512 Kbps",
    "640 Kbps",
    "768 Kbps",
    "1000 Kbps",
    "1200 Kbps",
    "1500 Kbps",
    "1600 Kbps",
    "2000 Kbps",
    "2500 Kbps",
};
// Video bit rates of the AVI profiles.
inline constexpr std::array<std::string_view, 13> kVideoBitratesVB13A {
    "192 Kbps",
    "200 Kbps",
    "216 Kbps",
    "256 Kbps",
    "384 Kbps",
    "512 Kbps",
    "640 Kbps",
    "768 Kbps",
    "800 Kbps",
    "1000 Kbps",
    "1200 Kbps",
    "1500 Kbps",
    "2500 Kbps",
};
// Video bit rates of the Apple device profiles.
inline constexpr std::array<std::string_view, 5> kVideoBitratesVB5 {
    "512 Kbps",
    "800 Kbps",
    "1200 Kbps",
    "1500 Kbps",
    "2500 Kbps",
};
// AMR-NB bit rates, in bits per second.
inline constexpr std::array<std::string_view, 8> kAudioBitratesAMR8 {
    "4750 bps",
    "5150 bps",
    "5900 bps",
    "6700 bps",
    "7400 bps",
    "7950 bps",
    "10200 bps",
    "12200 bps",
};

// The end state a profile gives one list.
struct TListContents {
    bool Keep = true; // leave entries and selection alone
    std::span<const std::string_view> Entries; // new entries (none: the list is cleared)
    std::string_view Default; // entry selected afterwards; empty selects nothing
};

struct TProfile {
    int Kind; // catalogue row
    TListContents VideoCodec;
    TListContents VideoSize;
    TListContents VideoBitrate;
    TListContents VideoFramerate;
    TListContents AudioCodec;
    TListContents AudioBitrate;
    TListContents SamplingRate;
    int AudioChannels; // position to select in the fixed channel list; -1 keeps it
    int AspectRatio; // position to select in the fixed aspect list; -1 keeps it
};

// The profile of catalogue row AKind, or nullptr for rows the format list
// does not offer.
const TProfile* FindProfile(int AKind);

// Applies a profile to the lists. Never fails.
void ApplyProfile(const TProfile& AProfile, TProfileLists& ALists);

// Clears and fills the size, video bit rate, frame rate, audio bit rate and
// sample rate lists with SZ23, VB13, FR7, AB13 and SR8, selecting nothing.
void OOPFillBitrateSizeFrameRate(TProfileLists& ALists);

// For every catalogue row whose DisplayText equals the format list's text:
// sets the current format code to the row's code and applies its profile (a
// row without a profile only sets the code). A text matching no row changes
// nothing.
void FillProfile(TProfileLists& ALists);

} // namespace trevalux
