#include "profiles/choice_list.h"

#include <algorithm>

#include "profiles/format_catalogue.h"

namespace trevalux {

namespace {
const std::string kNoText;
} // namespace

TChoiceList::TChoiceList(std::initializer_list<std::string_view> AItems)
{
    for (std::string_view item : AItems)
        Add(item);
}

void TChoiceList::Clear()
{
    Items.clear();
    Index = -1;
}

void TChoiceList::Add(std::string_view AText)
{
    Items.emplace_back(AText);
}

void TChoiceList::AddAll(std::span<const std::string_view> ATexts)
{
    Items.reserve(Items.size() + ATexts.size());
    for (std::string_view text : ATexts)
        Add(text);
}

void TChoiceList::Select(int AIndex)
{
    Index = (AIndex >= 0 && AIndex < Count()) ? AIndex : -1;
}

const std::string& TChoiceList::Text() const
{
    return Index >= 0 ? Items[static_cast<std::size_t>(Index)] : kNoText;
}

int TChoiceList::IndexOf(std::string_view AText) const
{
    const auto found = std::find(Items.begin(), Items.end(), AText);
    return found == Items.end() ? -1 : static_cast<int>(found - Items.begin());
}

TProfileLists::TProfileLists()
    : ComboAudioChannels {"Stereo", "Mono"}
    , ComboAspectRatio {"Original", "4:3 (Standard", "16:9 (Wide Screen)"}
    , ComboVideoQuality {"Highest", "Higher", "Normal", "Lower", "Lowest"}
    , ComboAudioQuality {"Highest", "Higher", "Normal", "Lower", "Lowest"}
{
    // The state of a freshly created main window: the format list at its first
    // entry (no profile run yet), the fixed lists at their first entries and
    // both qualities at "Normal". The hidden lists start empty.
    FillComboOutputFormat(ComboOutputFormat);
    ComboAudioChannels.Select(0);
    ComboAspectRatio.Select(0);
    ComboVideoQuality.Select(2);
    ComboAudioQuality.Select(2);
}

} // namespace trevalux
