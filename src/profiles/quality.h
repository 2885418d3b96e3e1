// Quality presets: the five quality steps of the video and audio quality
// lists and the bit rate each step means for every catalogue row.
//
// The bit rate lists are hidden from the user; choosing a quality step
// selects the matching bit rate entry, compared as exact text.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "profiles/choice_list.h"
#include "profiles/format_catalogue.h"

namespace trevalux {

inline constexpr int kQualityStepCount = 5; // "Highest" .. "Lowest"

struct Quality {
    std::string_view DisplayText; // compared exactly with the format list's text
    std::string_view FormatCode; // the catalogue row's code (not used by the presets)
    // Bit rates for "Highest" to "Lowest". Video in kilobits per second ("0"
    // for audio formats); audio in kilobits per second, or in bits per second
    // for the AMR rows.
    std::array<std::string_view, kQualityStepCount> VideoRates;
    std::array<std::string_view, kQualityStepCount> AudioRates;
    int Row;
};

// One row per catalogue row. Row 70's text lacks the catalogue's " (*.amr)",
// so that format never matches and gets no presets.
extern const std::array<Quality, kCatalogueRowCount> QualityTable;

// Selects, in the video and audio bit rate lists, the entries that the
// current quality steps mean for the format list's entry. A rate the list
// does not offer leaves that list's selection as it is; an entry matching no
// row changes nothing.
void ProcessQuality(TProfileLists& ALists);

// Hint texts of the two quality lists: the bit rate currently selected
// ("1200 Kbps", "7400 bps"); empty when none is.
const std::string& VideoQualityHint(const TProfileLists& ALists);
const std::string& AudioQualityHint(const TProfileLists& ALists);

} // namespace trevalux
