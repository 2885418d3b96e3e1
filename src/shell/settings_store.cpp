/*
 * Moves the remembered choices between a QSettings store and the live state held in TAppOptions
 * and TProfileLists. CaptureSettings and ApplySettings convert between that state and a typed
 * TStoredSettings record. ReadSettings and WriteSettings convert between the record and the store,
 * using the names in kSettingValues. LoadSettings runs capture, read, apply and, when a required
 * value could not be read, a full write. SaveSettings is capture followed by write. A failed read
 * leaves the record's earlier contents in place, so the order of those steps decides what the
 * state ends up holding; TSettings owns one store and forwards to these functions.
 */
#include "shell/settings_store.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include <QSettings>
#include <QThread>
#include <QVariant>

namespace trevalux {

namespace {

// Turns a TSettingIndex into its stored name from kSettingValues; AIndex must lie in
// 0..siSettingCount-1, because the table is indexed without a check.
QString Key(int AIndex)
{
    return QString::fromLatin1(kSettingValues[static_cast<size_t>(AIndex)].Name);
}

// A string value: empty when missing; nothing when of another type.
std::optional<QString> ReadString(const QSettings& AStore, int AIndex)
{
    // A missing name gives an invalid QVariant, which reads as an empty string rather than a
    // failure, so a first run's absent folder still counts as read.
    const QVariant value = AStore.value(Key(AIndex));
    if (!value.isValid())
        return QString();
    // Numbers and booleans are accepted and turned into their text, so a folder stored as 5 reads
    // as "5"; any other type, such as a list, makes the read fail.
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
    case QMetaType::Double:
        return value.toString();
    default:
        return std::nullopt;
    }
}

// A 32-bit integer value: nothing when missing or of another type.
std::optional<int32_t> ReadInteger(const QSettings& AStore, int AIndex)
{
    const QVariant value = AStore.value(Key(AIndex));
    bool ok = false;
    qlonglong number = 0;
    // A missing name gives an invalid QVariant whose type falls to the default branch, so it fails
    // like a foreign type; Bool and Double are not accepted here.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        number = value.toLongLong(&ok);
        break;
    case QMetaType::QString:
        // Text formats keep every value as text: an integer is its digits.
        number = value.toString().toLongLong(&ok, 10);
        break;
    default:
        return std::nullopt;
    }
    // The 64-bit result is range-checked before narrowing: stored text "3000000000" parses but
    // exceeds 2147483647, so it fails instead of wrapping.
    if (!ok || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(number);
}

// A negative position means there is nothing to select, so the list keeps its current entry.
void SelectIfNotNegative(TChoiceList& AList, int32_t AIndex)
{
    if (AIndex >= 0)
        AList.Select(AIndex);
}

} // namespace

TAppOptions::TAppOptions()
    : ComboLetterBox {"None", "LetterBox"}
{
    // Starts at entry 0, "None", which matches LetterBox's first-run default in kSettingValues.
    ComboLetterBox.Select(0);
}

void TAppOptions::SetDropDownItems(int AValue)
{
    // Clamped to kDropDownItemsMin..kDropDownItemsMax: 100 becomes 47 and 5 becomes 26.
    DropDown = std::clamp(AValue, kDropDownItemsMin, kDropDownItemsMax);
}

void TAppOptions::SetSimultaneousConversions(int AValue)
{
    // The limit depends on this machine's QThread::idealThreadCount(), so the same stored count
    // can come back lower on a machine with fewer threads.
    Simultaneous = ClampSimultaneousConversions(AValue, QThread::idealThreadCount());
}

TStoredSettings CaptureSettings(const TAppOptions& AOptions, const TProfileLists& ALists)
{
    TStoredSettings values;
    values.OutputFolder = AOptions.OutputFolder;
    values.ComboOutputFormat = ALists.ComboOutputFormat.ItemIndex();
    values.Overwrite = AOptions.Overwrite;
    values.DropDownItems = AOptions.DropDownItems();
    values.LetterBox = AOptions.ComboLetterBox.ItemIndex();
    values.VideoQuality = ALists.ComboVideoQuality.ItemIndex();
    values.AudioQuality = ALists.ComboAudioQuality.ItemIndex();
    // Threads is reduced to the on/off flag that UseAllCoresFor gives; ApplySettings rebuilds
    // Threads from that flag alone.
    values.UseAllCores = UseAllCoresFor(AOptions.Threads);
    values.SimultaneousConversions = AOptions.SimultaneousConversions();
    return values;
}

void ApplySettings(const TStoredSettings& AValues, TAppOptions& AOptions, TProfileLists& ALists)
{
    AOptions.OutputFolder = AValues.OutputFolder;
    SelectIfNotNegative(ALists.ComboOutputFormat, AValues.ComboOutputFormat);
    AOptions.Overwrite = AValues.Overwrite;
    // A negative count is skipped; any other count goes through the 26..47 clamp in
    // SetDropDownItems.
    if (AValues.DropDownItems >= 0)
        AOptions.SetDropDownItems(AValues.DropDownItems);
    SelectIfNotNegative(AOptions.ComboLetterBox, AValues.LetterBox);
    SelectIfNotNegative(ALists.ComboVideoQuality, AValues.VideoQuality);
    SelectIfNotNegative(ALists.ComboAudioQuality, AValues.AudioQuality);
    AOptions.Threads = ThreadsForUseAllCores(AValues.UseAllCores);
    if (AValues.SimultaneousConversions >= 1)
        AOptions.SetSimultaneousConversions(AValues.SimultaneousConversions);
}

bool ReadSettings(const QSettings& AStore, TStoredSettings& AValues)
{
    // The folder is read first; only a value of a foreign type fails it, because a missing one
    // reads as empty.
    const std::optional<QString> folder = ReadString(AStore, siOutputFolder);
    if (!folder)
        return false;
    AValues.OutputFolder = *folder;
    // Writes into AValue only on success, so a failed read leaves the value that LoadSettings
    // captured from the current state.
    const auto integer = [&AStore](TSettingIndex AIndex, int32_t& AValue) {
        const std::optional<int32_t> value = ReadInteger(AStore, AIndex);
        if (value)
            AValue = *value;
        return value.has_value();
    };
    if (!integer(siComboOutputFormat, AValues.ComboOutputFormat))
        return false;
    int32_t overwrite = 0;
    if (!integer(siOverwrite, overwrite))
        return false;
    // Any non-zero number counts as on, so a stored 2 reads as true.
    AValues.Overwrite = overwrite != 0;
    // In table order; && stops at the first value that cannot be read.
    if (!(integer(siDropDownItems, AValues.DropDownItems) && integer(siLetterBox, AValues.LetterBox)
            && integer(siVideoQuality, AValues.VideoQuality)
            && integer(siAudioQuality, AValues.AudioQuality)))
        return false;
    // Optional: missing in settings written before they existed.
    int32_t use_all_cores = 0;
    // On failure use_all_cores is discarded, UseAllCores keeps its prior value and reading goes
    // on.
    if (integer(siUseAllCores, use_all_cores))
        AValues.UseAllCores = use_all_cores != 0;
    // The result is ignored: a missing or unreadable count leaves AValues untouched and does not
    // change what ReadSettings returns.
    integer(siSimultaneousConversions, AValues.SimultaneousConversions);
    return true;
}

void WriteSettings(QSettings& AStore, const TStoredSettings& AValues)
{
    AStore.setValue(Key(siOutputFolder), AValues.OutputFolder);
    AStore.setValue(Key(siComboOutputFormat), AValues.ComboOutputFormat);
    // Booleans are written as 1 or 0 so that ReadInteger, which rejects Bool, can read them back.
    AStore.setValue(Key(siOverwrite), AValues.Overwrite ? 1 : 0);
    AStore.setValue(Key(siDropDownItems), AValues.DropDownItems);
    AStore.setValue(Key(siLetterBox), AValues.LetterBox);
    AStore.setValue(Key(siVideoQuality), AValues.VideoQuality);
    AStore.setValue(Key(siAudioQuality), AValues.AudioQuality);
    AStore.setValue(Key(siUseAllCores), AValues.UseAllCores ? 1 : 0);
    AStore.setValue(Key(siSimultaneousConversions), AValues.SimultaneousConversions);
    AStore.sync(); // errors stay silent
}

bool LoadSettings(QSettings& AStore, TAppOptions& AOptions, TProfileLists& ALists)
{
    // Values not read keep the current state, so applying them changes
    // nothing; a failed read then writes the state back whole.
    TStoredSettings values = CaptureSettings(AOptions, ALists);
    const bool complete = ReadSettings(AStore, values);
    ApplySettings(values, AOptions, ALists);
    // For example, a store holding only the folder and ComboOutputFormat fails at Overwrite; the
    // state then has those two from the store and the rest unchanged, and all nine values are
    // written from it.
    if (!complete)
        SaveSettings(AStore, AOptions, ALists);
    return complete;
}

void SaveSettings(QSettings& AStore, const TAppOptions& AOptions, const TProfileLists& ALists)
{
    WriteSettings(AStore, CaptureSettings(AOptions, ALists));
}

// Opens the program's own store, named by the organization and application constants.
TSettings::TSettings()
    : FStore(std::make_unique<QSettings>(kSettingsOrganization, kSettingsApplication))
{
}

// Takes ownership of a store the caller supplies, as the tests do.
TSettings::TSettings(std::unique_ptr<QSettings> AStore)
    : FStore(std::move(AStore))
{
}

// Defined here, where QSettings is a complete type, because the unique_ptr's deleter needs it and
// the header only forward-declares QSettings.
TSettings::~TSettings() = default;

} // namespace trevalux
