// The settings store: seven choices survive between runs of the desktop
// program. They are read once at start-up and written when the main window
// closes, as named values under QSettings("Quillon", "Trevalux"):
//
//   "Output Folder"      string   the output folder             (empty)
//   "ComboOutputFormat"  integer  position in the format list   (0)
//   "Overwrite"          integer  0 or 1: replace existing files (0)
//   "DropDownItems"      integer  rows the format list shows    (26)
//   "LetterBox"          integer  position in the zoom list     (0, "None")
//   "VideoQuality"       integer  position in the quality list (2, "Normal")
//   "AudioQuality"       integer  position in the quality list (2, "Normal")
//
// in this order for reading and writing. A missing value, or one of another
// type, stops LoadSettings at that value; it then writes all seven from the
// current state, so the first run stores the defaults. The command line
// neither reads nor writes them. UI thread only.
#pragma once

#include <array>

#include <QString>

#include "profiles/choice_list.h"

class QSettings;

namespace trevalux {

enum class TSettingType { stString, stInteger };

struct TSettingValue {
    const char* Name;
    TSettingType Type;
};

inline constexpr std::array<TSettingValue, 7> kSettingValues {{
    {"Output Folder", TSettingType::stString},
    {"ComboOutputFormat", TSettingType::stInteger},
    {"Overwrite", TSettingType::stInteger},
    {"DropDownItems", TSettingType::stInteger},
    {"LetterBox", TSettingType::stInteger},
    {"VideoQuality", TSettingType::stInteger},
    {"AudioQuality", TSettingType::stInteger},
}};

inline constexpr int kDropDownItemsMin = 26;
inline constexpr int kDropDownItemsMax = 47;

// The choices of the main window and the options dialog that are not profile
// lists (those live in TProfileLists). The desktop program binds its widgets
// to them; the conversion driver reads the folder and the overwrite choice.
struct TAppOptions {
    TAppOptions();

    QString OutputFolder; // EditOutputFolder
    bool Overwrite = false; // CheckBoxOverWrite, "Overwrite Existing File With The Same Name"
    // SpinEdit1, "Drop Down Items in Output Format List"; kept within 26..47.
    int DropDownItems() const { return DropDown; }
    void SetDropDownItems(int AValue);
    TChoiceList ComboLetterBox; // "None", "LetterBox"; stored, read by no conversion
    int VolumePosition = 5; // TrackBar1, 0..10; not stored

private:
    int DropDown = kDropDownItemsMin;
};

// The store the desktop program uses is QSettings(kSettingsOrganization,
// kSettingsApplication); tests pass a QSettings of their own.
inline constexpr const char* kSettingsOrganization = "Quillon";
inline constexpr const char* kSettingsApplication = "Trevalux";

// Reads the seven values in order into AOptions and the format and quality
// lists of ALists. A value below 0 selects nothing new; an index beyond a
// list leaves it with no selection. Stops at the first missing value or one
// of the wrong type ("Output Folder" alone reads as empty when missing) and
// then calls SaveSettings. True when all seven were read.
bool LoadSettings(QSettings& AStore, TAppOptions& AOptions, TProfileLists& ALists);

// Writes the seven values in order from AOptions and ALists.
void SaveSettings(QSettings& AStore, const TAppOptions& AOptions, const TProfileLists& ALists);

} // namespace trevalux
