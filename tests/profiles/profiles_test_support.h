// Helpers shared by the profiles' test programs: the lists as the window has
// them after a format was picked, a choice made by its text, and the output
// record the conversion driver builds from the lists for one file.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "engine/trevalux_engine.h"
#include "profiles/choice_list.h"
#include "profiles/format_catalogue.h"
#include "profiles/output_translation.h"

namespace trevalux::profiletest {

// Fresh lists with AFormat (a format list entry) selected and its profile
// applied; no quality preset yet.
inline TProfileLists ListsFor(std::string_view AFormat)
{
    TProfileLists lists;
    const int position = lists.ComboOutputFormat.IndexOf(AFormat);
    EXPECT_GE(position, 0) << AFormat;
    SelectOutputFormat(lists, position);
    return lists;
}

// Selects the entry AText of AList; a failure when the list lacks it.
inline void Choose(TChoiceList& AList, std::string_view AText)
{
    const int index = AList.IndexOf(AText);
    ASSERT_GE(index, 0) << AText;
    AList.Select(index);
}

// What the conversion driver does for one file: a reset record, the frame
// rate, then the translation, which must succeed.
inline TOutputOptions Translate(const TProfileLists& ALists)
{
    TOutputOptions options;
    ResetOutputOptions(options);
    options.FrameRate = FrameRateText(ALists);
    const TTranslation result = SetCodecOOP(ALists, options);
    EXPECT_TRUE(result.Ok()) << result.Error;
    return options;
}

} // namespace trevalux::profiletest
