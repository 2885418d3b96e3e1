// The settings store: nine choices survive between runs of the desktop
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
//   "UseAllCores"        integer  0 or 1: "Use all processor cores" (1)
//   "SimultaneousConversions"
//                        integer  rows converted at once        (1)
//
// in this order for reading and writing. A missing value among the first
// seven, or one of another type, stops LoadSettings at that value; it then
// writes all of them from the current state, so the first run stores the
// defaults. The last two came later: settings written before them lack them,
// so a missing or unreadable one keeps its default and nothing is rewritten.
// The command line neither reads nor writes them. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QString>

#include "profiles/choice_list.h"
#include "shell/parallel_rules.h"

class QSettings;

namespace trevalux {

enum class TSettingType { stString, stInteger };

// One stored value: its name, its type and what a first run stores.
struct TSettingValue {
    const char* Name;
    TSettingType Type;
    const char* TextDefault; // stString
    int32_t IntegerDefault; // stInteger
};

// Positions in kSettingValues, which is also the reading and writing order.
enum TSettingIndex : int {
    siOutputFolder,
    siComboOutputFormat,
    siOverwrite,
    siDropDownItems,
    siLetterBox,
    siVideoQuality,
    siAudioQuality,
    // Optional from here on: settings written before them lack them.
    siUseAllCores,
    siSimultaneousConversions,
    siSettingCount
};

inline constexpr std::array<TSettingValue, siSettingCount> kSettingValues {{
    {"Output Folder", TSettingType::stString, "", 0},
    {"ComboOutputFormat", TSettingType::stInteger, nullptr, 0},
    {"Overwrite", TSettingType::stInteger, nullptr, 0},
    {"DropDownItems", TSettingType::stInteger, nullptr, 26},
    {"LetterBox", TSettingType::stInteger, nullptr, 0}, // "None"
    {"VideoQuality", TSettingType::stInteger, nullptr, 2}, // "Normal"
    {"AudioQuality", TSettingType::stInteger, nullptr, 2}, // "Normal"
    {"UseAllCores", TSettingType::stInteger, nullptr, 1}, // on
    {"SimultaneousConversions", TSettingType::stInteger, nullptr, 1},
}};

inline constexpr int kDropDownItemsMin = 26;
inline constexpr int kDropDownItemsMax = 47;
static_assert(kSettingValues[siDropDownItems].IntegerDefault >= kDropDownItemsMin
    && kSettingValues[siDropDownItems].IntegerDefault <= kDropDownItemsMax);

// The values as stored, typed; a default-constructed record holds the
// first-run defaults of kSettingValues. Positions below 0 select nothing.
struct TStoredSettings {
    QString OutputFolder = QString::fromLatin1(kSettingValues[siOutputFolder].TextDefault);
    int32_t ComboOutputFormat = kSettingValues[siComboOutputFormat].IntegerDefault;
    bool Overwrite = kSettingValues[siOverwrite].IntegerDefault != 0;
    int32_t DropDownItems = kSettingValues[siDropDownItems].IntegerDefault;
    int32_t LetterBox = kSettingValues[siLetterBox].IntegerDefault;
    int32_t VideoQuality = kSettingValues[siVideoQuality].IntegerDefault;
    int32_t AudioQuality = kSettingValues[siAudioQuality].IntegerDefault;
    bool UseAllCores = kSettingValues[siUseAllCores].IntegerDefault != 0;
    int32_t SimultaneousConversions = kSettingValues[siSimultaneousConversions].IntegerDefault;

    bool operator==(const TStoredSettings&) const = default;
};

// The choices of the main window and the options dialog that are not profile
// lists (those live in TProfileLists). The desktop program binds its widgets
// to them; the conversion driver reads the folder and the overwrite choice.
struct TAppOptions {
    TAppOptions();

    QString OutputFolder; // EditOutputFolder
    bool Overwrite = kSettingValues[siOverwrite].IntegerDefault
        != 0; // CheckBoxOverWrite, "Overwrite Existing File With The Same Name"
    // SpinEdit1, "Drop Down Items in Output Format List"; kept within 26..47.
    int DropDownItems() const { return DropDown; }
    void SetDropDownItems(int AValue);
    TChoiceList ComboLetterBox; // "None", "LetterBox"; stored, read by no conversion
    int VolumePosition = 5; // TrackBar1, 0..10; not stored
    // Threads of each conversion (ThreadSettingsFor): 0 all cores, 1 one
    // thread, N. The desktop program's "Use all processor cores" sets 0 or 1
    // and stores it as "UseAllCores"; the command line's --threads any.
    int32_t Threads = kThreadsAllCores;
    // "Simultaneous conversions": rows converted at once, kept within
    // 1..MaxSimultaneousConversions of this machine.
    int SimultaneousConversions() const { return Simultaneous; }
    void SetSimultaneousConversions(int AValue);

private:
    int DropDown = kSettingValues[siDropDownItems].IntegerDefault;
    int Simultaneous = kSettingValues[siSimultaneousConversions].IntegerDefault;
};

// The store the desktop program uses is QSettings(kSettingsOrganization,
// kSettingsApplication); tests pass a QSettings of their own.
inline constexpr const char* kSettingsOrganization = "Quillon";
inline constexpr const char* kSettingsApplication = "Trevalux";

// The stored values of the current state.
TStoredSettings CaptureSettings(const TAppOptions& AOptions, const TProfileLists& ALists);
// Puts AValues into the state as LoadSettings does: a position below 0
// selects nothing new, one beyond its list leaves the list with no selection,
// the drop-down count is kept within 26..47, a count of simultaneous
// conversions below 1 changes nothing and one above this machine's limit is
// lowered to it.
void ApplySettings(const TStoredSettings& AValues, TAppOptions& AOptions, TProfileLists& ALists);

// Reads the values in order into AValues and stops at the first one of the
// seven required ones that is missing or of the wrong type ("Output Folder"
// alone reads as empty when missing); the values after it keep what AValues
// held. After the seven, an optional value that is missing or unreadable
// keeps what AValues held and reading goes on. True when all seven required
// values were read.
bool ReadSettings(const QSettings& AStore, TStoredSettings& AValues);
// Writes every value in order.
void WriteSettings(QSettings& AStore, const TStoredSettings& AValues);

// Reads the values in order into AOptions and the format and quality
// lists of ALists. A value below 0 selects nothing new; an index beyond a
// list leaves it with no selection. Stops at the first missing required value
// or one of the wrong type and then calls SaveSettings, so the values read
// before it are written back and the others get the current state. True when
// all seven required values were read.
bool LoadSettings(QSettings& AStore, TAppOptions& AOptions, TProfileLists& ALists);

// Writes every value in order from AOptions and ALists.
void SaveSettings(QSettings& AStore, const TAppOptions& AOptions, const TProfileLists& ALists);

// TSettings: the desktop program's store as one object, the program's own
// QSettings(kSettingsOrganization, kSettingsApplication) unless a test hands
// in another. UI thread only; the command line never makes one.
class TSettings {
public:
    TSettings();
    explicit TSettings(std::unique_ptr<QSettings> AStore);
    ~TSettings();
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    QSettings& Store() { return *FStore; }

    bool Read(TStoredSettings& AValues) const { return ReadSettings(*FStore, AValues); }
    void Write(const TStoredSettings& AValues) { WriteSettings(*FStore, AValues); }
    bool Load(TAppOptions& AOptions, TProfileLists& ALists)
    {
        return LoadSettings(*FStore, AOptions, ALists);
    }
    void Save(const TAppOptions& AOptions, const TProfileLists& ALists)
    {
        SaveSettings(*FStore, AOptions, ALists);
    }

private:
    std::unique_ptr<QSettings> FStore;
};

} // namespace trevalux
