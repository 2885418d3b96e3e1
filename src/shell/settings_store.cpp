#include "shell/settings_store.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include <QSettings>
#include <QVariant>

namespace trevalux {

namespace {

QString Key(int AIndex)
{
    return QString::fromLatin1(kSettingValues[static_cast<size_t>(AIndex)].Name);
}

// Positions in kSettingValues.
enum TSettingIndex : int {
    siOutputFolder,
    siComboOutputFormat,
    siOverwrite,
    siDropDownItems,
    siLetterBox,
    siVideoQuality,
    siAudioQuality
};

// A string value: empty when missing; nothing when of another type.
std::optional<QString> ReadString(const QSettings& AStore, int AIndex)
{
    const QVariant value = AStore.value(Key(AIndex));
    if (!value.isValid())
        return QString();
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
    if (!ok || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(number);
}

void SelectIfNotNegative(TChoiceList& AList, int32_t AIndex)
{
    if (AIndex >= 0)
        AList.Select(AIndex);
}

} // namespace

TAppOptions::TAppOptions()
    : ComboLetterBox {"None", "LetterBox"}
{
    ComboLetterBox.Select(0);
}

void TAppOptions::SetDropDownItems(int AValue)
{
    DropDown = std::clamp(AValue, kDropDownItemsMin, kDropDownItemsMax);
}

bool LoadSettings(QSettings& AStore, TAppOptions& AOptions, TProfileLists& ALists)
{
    const bool complete = [&] {
        const std::optional<QString> folder = ReadString(AStore, siOutputFolder);
        if (!folder)
            return false;
        AOptions.OutputFolder = *folder;

        const std::optional<int32_t> format = ReadInteger(AStore, siComboOutputFormat);
        if (!format)
            return false;
        SelectIfNotNegative(ALists.ComboOutputFormat, *format);

        const std::optional<int32_t> overwrite = ReadInteger(AStore, siOverwrite);
        if (!overwrite)
            return false;
        AOptions.Overwrite = *overwrite != 0;

        const std::optional<int32_t> drop_down = ReadInteger(AStore, siDropDownItems);
        if (!drop_down)
            return false;
        if (*drop_down >= 0)
            AOptions.SetDropDownItems(*drop_down);

        TChoiceList* const lists[]
            = {&AOptions.ComboLetterBox, &ALists.ComboVideoQuality, &ALists.ComboAudioQuality};
        for (int i = 0; i < 3; ++i) {
            const std::optional<int32_t> position = ReadInteger(AStore, siLetterBox + i);
            if (!position)
                return false;
            SelectIfNotNegative(*lists[i], *position);
        }
        return true;
    }();
    if (!complete)
        SaveSettings(AStore, AOptions, ALists);
    return complete;
}

void SaveSettings(QSettings& AStore, const TAppOptions& AOptions, const TProfileLists& ALists)
{
    AStore.setValue(Key(siOutputFolder), AOptions.OutputFolder);
    AStore.setValue(Key(siComboOutputFormat), ALists.ComboOutputFormat.ItemIndex());
    AStore.setValue(Key(siOverwrite), AOptions.Overwrite ? 1 : 0);
    AStore.setValue(Key(siDropDownItems), AOptions.DropDownItems());
    AStore.setValue(Key(siLetterBox), AOptions.ComboLetterBox.ItemIndex());
    AStore.setValue(Key(siVideoQuality), ALists.ComboVideoQuality.ItemIndex());
    AStore.setValue(Key(siAudioQuality), ALists.ComboAudioQuality.ItemIndex());
    AStore.sync(); // errors stay silent
}

} // namespace trevalux
