// The output format catalogue and the format list built from it.
//
// The catalogue names every output format the program knows: the text the
// user sees, a short format code (lower-cased, the output file's extension,
// from which the engine picks the container) and the kind number that selects
// the row's profile and translation. The format list offers 20 of its rows,
// grouped by three separators; the other rows only keep their places so that
// every offered row keeps its kind number.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "profiles/choice_list.h"

namespace trevalux {

struct TheAVCodec {
    std::string_view DisplayText; // unique; compared exactly
    std::string_view FormatCode; // upper case; lower-cased it is the extension
    int Kind; // profile selector, equal to the row number
};

inline constexpr int kCatalogueRowCount = 75;

inline constexpr std::array<TheAVCodec, kCatalogueRowCount> FormatCatalogue {{
    {"3GP - Mobile Video Format (*.3gp)", "3GP", 0},
    {"3G2 - Mobile Video Format (*.3g2)", "3G2", 1},
    {"345 (*.mp4)", "MP4", 2},
    {"iPod (*.mp4)", "MP4", 3},
    {"iPod Extra (640 x 480) (*.mp4)", "MP4", 4},
    {"iPod Wide Screen (*.mp4)", "MP4", 5},
    {"iPod Video For TV (*.mp4)", "MP4", 6},
    {"Apple TV H264 (320 x 240) (*.mp4)", "MP4", 7},
    {"Apple TV H264 (640 x 480) (*.mp4)", "MP4", 8},
    {"Apple TV H264 (1280 x 720) (*.mp4)", "MP4", 9},
    {"Apple TV (*.mp4)", "MP4", 10},
    {"Apple TV (Normal Quality) (*.mp4)", "MP4", 11},
    {"Apple TV (High Quality) (*.mp4)", "MP4", 12},
    {"iPod Touch (*.mp4)", "MP4", 13},
    {"iPod Touch Extra (640 x 480) (*.mp4)", "MP4", 14},
    {"iPod Touch Wide Screen (*.mp4)", "MP4", 15},
    {"iPod Touchx", "MP4", 16},
    {"iPod Touchy", "MP4", 17},
    {"iPhone (*.mp4)", "MP4", 18},
    {"iPhone Extra (640 x 480) (*.mp4)", "MP4", 19},
    {"iPhone Wide Screen (*.mp4)", "MP4", 20},
    {"iphonexxxx", "MP4", 21},
    {"AVI - Audio Video Interleave (*.avi)", "AVI", 22},
    {"AVI - DivX Video (*.avi)", "AVI", 23},
    {"AVI - XviD Video (*.avi)", "AVI", 24},
    {"AVI - Uncompress (*.avi)", "AVI", 25},
    {"MOV - QuickTime Video (*.mov)", "MOV", 26},
    {"MP4 - MPEG4 Video (*.mp4)", "MP4", 27},
    {"MPEG-1 Movie (*.mpg)", "MPG", 28},
    {"MPEG-2 Movie (*.mpg)", "MPG", 29},
    {"RM - Real Video (*.rm)", "RM", 30},
    {"WMV - Windows Media Video (*.wmv)", "WMV", 31},
    {"SWF - Flash Swf Video (*.swf)", "SWF", 32},
    {"FLV - Flash Flv Video (*.flv)", "FLV", 33},
    {"Video CD (*.mpg)", "MPG", 34},
    {"Super Video CD (*.mpg)", "MPG", 35},
    {"DVD - VOB (*.vob)", "VOB", 36},
    {"AAC - Advance Audio Coding (*.aac)", "AAC", 37},
    {"ASF - Advance Streaming Format (*.asf)", "ASF", 38},
    {"AU - SUN Audio (*.au)", "AU", 39},
    {"M4A - Mpeg4 Audio File (*.m4a)", "M4A", 40},
    {"MP3 - Mpeg Layer3 Audio (*.mp3)", "MP3", 41},
    {"OGG - Ogg Vorbis Audio (*.ogg)", "OGG", 42},
    {"RA - Real Audio (*.ra)", "RA", 43},
    {"WAV - Waveform Audio (*.wav)", "WAV", 44},
    {"WMA - Windows Media Audio (*.wma)", "WMA", 45},
    {"MP2 - Mpeg Layer2 Audio (*.mp2)", "MP2", 46},
    {"aaaaaa", "MP4", 47},
    {"aaaaaaa", "MP4", 48},
    {"Zune Mpeg4 Video (*.mp4)", "MP4", 49},
    {"Zune WMV Windows Media Video (*.wmv)", "WMV", 50},
    {"Zune Mpeg4 AVC Video (*.mp4)", "MP4", 51},
    {"Zune - Future Version", "MP4", 52},
    {"PSP Video (*.mp4)", "MP4", 53},
    {"PSP Video - Good Quality (*.mp4)", "MP4", 54},
    {"PSP Video - Normal Quality (*.mp4)", "MP4", 55},
    {"PSP Video - Small File Size (*.mp4)", "MP4", 56},
    {"PSP - Future Formats", "MP4", 57},
    {"PS3 Video (*.mp4)", "MP4", 58},
    {"PS3 Video(480P) (*.mp4)", "MP4", 59},
    {"PS3 Video(720P) (*.mp4)", "MP4", 60},
    {"PS3 Video(1080P) (*.mp4)", "MP4", 61},
    {"PS3 - Future Version", "MP4", 62},
    {"Archos AV500/GMini402 (*.avi)", "AVI", 63},
    {"Archos AV700 (*.avi)", "AVI", 64},
    {"Creative Zen Vision (*.avi)", "AVI", 65},
    {"iRiver PMP100 (*.avi)", "AVI", 66},
    {"BlackBerry MPEG-4 Video (*.mp4)", "MP4", 67},
    {"BlackBerry AVI Video (*.avi)", "AVI", 68},
    {"BlackBerry 3GP Video (*.3gp)", "3GP", 69},
    {"BlackBerry AMR Audio (*.amr)", "AMR", 70},
    {"Xbox360 MPEG4 Video (*.mp4)", "MP4", 71},
    {"Xbox360 WMV Video (*.wmv)", "WMV", 72},
    {"Xbox360 AVI Video (*.avi)", "AVI", 73},
    {"Xbox360 MPEG2 Video (*.mpg)", "MPG", 74},
}};

// Separator entry of the format list: 14 blanks and 41 hyphens.
inline constexpr std::string_view kFormatListSeparator
    = "              -----------------------------------------";

inline constexpr int kFormatListEntryCount = 23;

// The format list, in order. The position is stored in the settings, so the
// order is part of the stored state.
inline constexpr std::array<std::string_view, kFormatListEntryCount> FormatListEntries {{
    "iPhone (*.mp4)",
    "iPhone Extra (640 x 480) (*.mp4)",
    "iPhone Wide Screen (*.mp4)",
    kFormatListSeparator,
    "iPod (*.mp4)",
    "iPod Touch (*.mp4)",
    "Apple TV (*.mp4)",
    kFormatListSeparator,
    "AAC - Advance Audio Coding (*.aac)",
    "MP3 - Mpeg Layer3 Audio (*.mp3)",
    "M4A - Mpeg4 Audio File (*.m4a)",
    "WAV - Waveform Audio (*.wav)",
    "WMA - Windows Media Audio (*.wma)",
    kFormatListSeparator,
    "3GP - Mobile Video Format (*.3gp)",
    "3G2 - Mobile Video Format (*.3g2)",
    "AVI - Audio Video Interleave (*.avi)",
    "AVI - DivX Video (*.avi)",
    "MOV - QuickTime Video (*.mov)",
    "MP4 - MPEG4 Video (*.mp4)",
    "MPEG-1 Movie (*.mpg)",
    "MPEG-2 Movie (*.mpg)",
    "WMV - Windows Media Video (*.wmv)",
}};

// Clears the format list, adds the 23 entries and selects the first one
// ("iPhone (*.mp4)"). Runs no profile.
void FillComboOutputFormat(TChoiceList& ACombo);

// The first catalogue row whose DisplayText equals AText exactly, or nullptr.
const TheAVCodec* FindCatalogueRow(std::string_view AText);

// True when AText is a separator entry of the format list (it contains 14
// blanks followed by "----").
bool IsFormatListSeparator(std::string_view AText);

enum class TFormatSelection {
    fsSelected, // the profile of the selected row was filled
    fsSeparatorUndone, // a separator was picked; the previous entry is back
};

// Runs after the format list's selection changed (the list's change event):
// a picked separator is undone by selecting the previous position again, and
// nothing else happens. Otherwise the row's profile fills the lists (and sets
// the current format code), the position is remembered and isAudio runs. The
// caller then refreshes whatever shows the format code and the drop-down.
TFormatSelection FormatSelection(TProfileLists& ALists);

// Selects position APosition of the format list and runs FormatSelection.
TFormatSelection SelectOutputFormat(TProfileLists& ALists, int APosition);

// True when the format list's entry AText is an audio-only format (the video
// choices do not apply to it).
bool IsAudioEntry(std::string_view AText);

// Enables the video quality, size and frame rate lists, or disables them for
// an audio-only entry of the format list. No other list is touched.
void isAudio(TProfileLists& ALists);

// Filter text of the file-open dialog that adds input files: label and
// pattern pairs, each followed by "|".
const std::string& OpenDialogFilter();

// Extension of the output file for a format code: "." and the lower-cased
// code ("MPG" gives ".mpg").
std::string OutputExtension(std::string_view AFormatCode);

} // namespace trevalux
