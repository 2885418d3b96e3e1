// Quality presets: which bit rate entry each quality step selects for every
// offered format, and the exact-text matching that makes a missing rate a
// no-op.
#include "profiles/quality.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "profiles/choice_list.h"
#include "profiles/format_catalogue.h"

#include "../profiles_test_support.h"

namespace trevalux {
namespace {

using profiletest::ListsFor;

// Quality step indices, 0 for the first entry of a quality list. The same value indexes the five
// texts of a TStepCase, so both orders must run from Highest to Lowest.
constexpr int kHighest = 0;
constexpr int kHigher = 1;
constexpr int kNormal = 2;
constexpr int kLower = 3;
constexpr int kLowest = 4;

// Selected bit rate texts after choosing each step, starting each time from
// the profile's defaults, for "Highest" to "Lowest".
struct TStepCase {
    // Index into FormatCatalogue. The test reads that row's DisplayText and builds the profile
    // from it, so the row must be an offered format.
    int Row;
    // An empty text means the format has no video bit rate entries at all, so Text() stays empty
    // whatever step is chosen.
    std::array<const char*, 5> Video;
    std::array<const char*, 5> Audio;
};

// The expected texts do not always fall step by step. A repeated text, as in the iPod video
// column, marks a step whose preset rate is missing from the list, so the profile's default
// selection survives.
const TStepCase kStepCases[] = {
    {18, {"2500 Kbps", "1500 Kbps", "1200 Kbps", "800 Kbps", "512 Kbps"},
        {"256 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    {19, {"2500 Kbps", "1500 Kbps", "1200 Kbps", "800 Kbps", "512 Kbps"},
        {"256 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    {20, {"2500 Kbps", "1500 Kbps", "1200 Kbps", "800 Kbps", "512 Kbps"},
        {"256 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    // iPod: 256 and 128 are not in its list, so "Lower" and "Lowest" keep 512.
    {3, {"1200 Kbps", "800 Kbps", "512 Kbps", "512 Kbps", "512 Kbps"},
        {"320 Kbps", "192 Kbps", "128 Kbps", "96 Kbps", "64 Kbps"}},
    {13, {"2500 Kbps", "1500 Kbps", "1200 Kbps", "800 Kbps", "512 Kbps"},
        {"256 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    {10, {"2500 Kbps", "1500 Kbps", "1200 Kbps", "800 Kbps", "512 Kbps"},
        {"256 Kbps", "128 Kbps", "64 Kbps", "48 Kbps", "32 Kbps"}},
    {37, {"", "", "", "", ""}, {"256 Kbps", "192 Kbps", "128 Kbps", "96 Kbps", "48 Kbps"}},
    {41, {"", "", "", "", ""}, {"256 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    {40, {"", "", "", "", ""}, {"256 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    {44, {"", "", "", "", ""}, {"256 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    {45, {"", "", "", "", ""}, {"256 Kbps", "192 Kbps", "128 Kbps", "64 Kbps", "48 Kbps"}},
    {0, {"512 Kbps", "256 Kbps", "128 Kbps", "96 Kbps", "64 Kbps"},
        {"12200 bps", "7950 bps", "7400 bps", "6700 bps", "4750 bps"}},
    {1, {"512 Kbps", "256 Kbps", "128 Kbps", "96 Kbps", "64 Kbps"},
        {"12200 bps", "7950 bps", "7400 bps", "6700 bps", "4750 bps"}},
    {22, {"2500 Kbps", "1500 Kbps", "1200 Kbps", "512 Kbps", "256 Kbps"},
        {"320 Kbps", "192 Kbps", "128 Kbps", "64 Kbps", "48 Kbps"}},
    {23, {"2500 Kbps", "1500 Kbps", "1200 Kbps", "512 Kbps", "256 Kbps"},
        {"320 Kbps", "192 Kbps", "128 Kbps", "64 Kbps", "48 Kbps"}},
    {26, {"2500 Kbps", "2000 Kbps", "1200 Kbps", "768 Kbps", "512 Kbps"},
        {"256 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    {27, {"2500 Kbps", "1500 Kbps", "1200 Kbps", "768 Kbps", "512 Kbps"},
        {"256 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    {28, {"2000 Kbps", "1600 Kbps", "1200 Kbps", "1000 Kbps", "768 Kbps"},
        {"224 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    {29, {"2000 Kbps", "1600 Kbps", "1200 Kbps", "1000 Kbps", "768 Kbps"},
        {"224 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "64 Kbps"}},
    {31, {"2500 Kbps", "2000 Kbps", "1500 Kbps", "1200 Kbps", "768 Kbps"},
        {"256 Kbps", "192 Kbps", "128 Kbps", "80 Kbps", "48 Kbps"}},
};

TEST(ProcessQuality, EveryStepOfEveryOfferedFormat)
{
    // Example: row 18 at kNormal expects video "1200 Kbps" and audio "128 Kbps". Every case is
    // checked at all five steps.
    for (const TStepCase& c : kStepCases) {
        const std::string_view format = FormatCatalogue[static_cast<std::size_t>(c.Row)].DisplayText;
        for (int step = kHighest; step <= kLowest; ++step) {
            // Names the format and step in a failure, since one test covers every case.
            SCOPED_TRACE(testing::Message() << format << ", step " << step);
            // The lists are rebuilt for every step because a missing rate keeps whatever is
            // selected. Reusing the lists would carry one step's result into the next.
            TProfileLists lists = ListsFor(format);
            // Video and audio quality take the same step here. ProcessQuality then looks up both
            // preset rates of the format's row and selects the list entry whose text matches.
            lists.ComboVideoQuality.Select(step);
            lists.ComboAudioQuality.Select(step);
            ProcessQuality(lists);
            EXPECT_EQ(lists.ComboVideoBitrate.Text(), c.Video[static_cast<std::size_t>(step)]);
            EXPECT_EQ(lists.ComboAudioBitrate.Text(), c.Audio[static_cast<std::size_t>(step)]);
        }
    }
}

TEST(ProcessQuality, StartUpIPhoneAtNormalThenProfileDefaultsOnReselection)
{
    // Default-constructed lists stand for the window before its first showing. FormatSelection
    // picks the starting format, and only the explicit ProcessQuality call applies the Normal
    // presets, giving iPhone 1200 and 128 Kbps.
    TProfileLists lists;
    // First showing of the window: format selection, then the presets.
    FormatSelection(lists);
    ProcessQuality(lists);
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "1200 Kbps");
    EXPECT_EQ(lists.ComboAudioBitrate.Text(), "128 Kbps");

    // Changing the format does not apply the presets.
    SelectOutputFormat(lists, lists.ComboOutputFormat.IndexOf("WMV - Windows Media Video (*.wmv)"));
    // Switching to WMV and back makes the iPhone selection a real change. Its lists return to the
    // profile defaults, so audio reads its default 80 Kbps rather than the Normal preset's 128.
    SelectOutputFormat(lists, lists.ComboOutputFormat.IndexOf("iPhone (*.mp4)"));
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "1200 Kbps");
    EXPECT_EQ(lists.ComboAudioBitrate.Text(), "80 Kbps");
}

TEST(ProcessQuality, ChangingOneQualityReappliesBoth)
{
    // The profile starts with audio at its default 80 Kbps while the audio quality list sits on
    // Normal.
    TProfileLists lists = ListsFor("iPhone (*.mp4)");
    EXPECT_EQ(lists.ComboAudioBitrate.Text(), "80 Kbps");
    lists.ComboVideoQuality.Select(kHighest);
    // Only the video step changed, yet ProcessQuality reads both quality lists, so audio moves
    // from 80 to 128 Kbps.
    ProcessQuality(lists);
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "2500 Kbps");
    EXPECT_EQ(lists.ComboAudioBitrate.Text(), "128 Kbps") << "the audio step (Normal) is applied too";
}

TEST(ProcessQuality, MissingRateKeepsTheCurrentSelectionNotTheDefault)
{
    TProfileLists lists = ListsFor("iPod (*.mp4)");
    lists.ComboVideoQuality.Select(kHighest);
    ProcessQuality(lists);
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "1200 Kbps");
    lists.ComboVideoQuality.Select(kLower);
    // The Lower preset's rate is not in the iPod list, so the search finds nothing. The 1200
    // chosen by Highest stays, and the profile default 512 is not restored.
    ProcessQuality(lists);
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "1200 Kbps");
}

TEST(ProcessQuality, AudioFormatLeavesItsEmptyVideoListAlone)
{
    TProfileLists lists = ListsFor("MP3 - Mpeg Layer3 Audio (*.mp3)");
    lists.ComboAudioQuality.Select(kHigher);
    lists.ComboVideoQuality.Select(kHighest);
    // MP3 has no video bit rate entries, and a video step must not add one. The audio step Higher
    // still selects 192 Kbps.
    ProcessQuality(lists);
    EXPECT_EQ(lists.ComboAudioBitrate.Text(), "192 Kbps");
    EXPECT_EQ(lists.ComboVideoBitrate.Count(), 0);
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "");
}

TEST(ProcessQuality, NoQualitySelectedMatchesNothing)
{
    TProfileLists lists = ListsFor("WMV - Windows Media Video (*.wmv)");
    // Index -1 leaves no step to look up, so neither rate can match and the WMV defaults 1200 and
    // 128 Kbps remain.
    lists.ComboVideoQuality.Select(-1);
    lists.ComboAudioQuality.Select(-1);
    ProcessQuality(lists);
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "1200 Kbps");
    EXPECT_EQ(lists.ComboAudioBitrate.Text(), "128 Kbps");
}

TEST(ProcessQuality, AudioUnitFollowsTheCurrentAudioText)
{
    // With nothing selected the unit is " bps", which a Kbps list never has.
    TProfileLists lists = ListsFor("MP3 - Mpeg Layer3 Audio (*.mp3)");
    // Clearing the audio selection makes the unit come from an empty text. No Kbps entry matches,
    // and ItemIndex stays -1 instead of falling back to a default.
    lists.ComboAudioBitrate.Select(-1);
    lists.ComboAudioQuality.Select(kHighest);
    ProcessQuality(lists);
    EXPECT_EQ(lists.ComboAudioBitrate.ItemIndex(), -1);
}

TEST(ProcessQuality, LastEqualEntryStaysSelected)
{
    TProfileLists lists = ListsFor("WMV - Windows Media Video (*.wmv)");
    lists.ComboVideoBitrate.Clear();
    for (const char* text : {"1500 Kbps", "2000 Kbps", "1500 Kbps", "800 Kbps"})
        lists.ComboVideoBitrate.Add(text);
    lists.ComboVideoQuality.Select(kNormal); // 1500
    ProcessQuality(lists);
    // Index 0 and index 2 both hold 1500 Kbps. Ending on 2 shows that the search runs over the
    // whole list and the last equal entry wins.
    EXPECT_EQ(lists.ComboVideoBitrate.ItemIndex(), 2);
}

TEST(ProcessQuality, TextsWithTwoBlanksNeverMatch)
{
    TProfileLists lists = ListsFor("WMV - Windows Media Video (*.wmv)");
    lists.ComboVideoBitrate.Clear();
    lists.ComboVideoBitrate.Add("1500  Kbps");
    lists.ComboVideoBitrate.Add("1200 Kbps");
    lists.ComboVideoBitrate.Select(1);
    ProcessQuality(lists); // Normal is 1500 for WMV
    // Matching compares whole texts, so the entry with two blanks is not taken and index 1 stays
    // selected.
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "1200 Kbps");
}

TEST(ProcessQuality, FormatMatchingNoRowChangesNothing)
{
    TProfileLists lists = ListsFor("WMV - Windows Media Video (*.wmv)");
    // With no format selected, no table row is found and the bit rates keep their defaults.
    lists.ComboOutputFormat.Select(-1);
    lists.ComboVideoQuality.Select(kHighest);
    ProcessQuality(lists);
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "1200 Kbps");
}

TEST(QualityTable, RowsFollowTheCatalogueExceptBlackBerryAmr)
{
    // QualityTable runs parallel to FormatCatalogue: the same size, Row equal to the index and the
    // same FormatCode. Only row 70's display text differs from the catalogue's, which is why
    // BlackBerryAmrGetsNoPresets finds no presets for that entry.
    ASSERT_EQ(QualityTable.size(), FormatCatalogue.size());
    for (std::size_t i = 0; i < QualityTable.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QualityTable[i].Row, static_cast<int>(i));
        EXPECT_EQ(QualityTable[i].FormatCode, FormatCatalogue[i].FormatCode);
        if (i != 70) {
            EXPECT_EQ(QualityTable[i].DisplayText, FormatCatalogue[i].DisplayText);
        }
    }
    EXPECT_EQ(QualityTable[70].DisplayText, "BlackBerry AMR Audio");
}

TEST(QualityTable, BlackBerryAmrGetsNoPresets)
{
    TProfileLists lists;
    // The format list holds only this entry, so index 0 selects it. The video entries are added by
    // hand so that a preset would have something to select.
    lists.ComboOutputFormat.Clear();
    lists.ComboOutputFormat.Add("BlackBerry AMR Audio (*.amr)");
    lists.ComboOutputFormat.Select(0);
    lists.ComboVideoBitrate.Add("512 Kbps");
    lists.ComboVideoBitrate.Add("200 Kbps");
    lists.ComboVideoBitrate.Select(0);
    ProcessQuality(lists); // row 70 at Normal would mean 200
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "512 Kbps");
}

TEST(QualityTable, RowsOutsideTheFormatList)
{
    // A few rows no offered profile reaches, as a check on the table itself.
    EXPECT_EQ(
        QualityTable[30].VideoRates, (std::array<std::string_view, 5> {"1200", "512", "384", "256", "128"}));
    EXPECT_EQ(QualityTable[34].VideoRates,
        (std::array<std::string_view, 5> {"1150", "1150", "1150", "1150", "1150"}));
    EXPECT_EQ(QualityTable[69].AudioRates,
        (std::array<std::string_view, 5> {"12200", "7950", "7400", "6700", "4750"}));
    // Rows 73 and 74 share their rate arrays with rows 22 and 28, so each pair is compared
    // directly.
    EXPECT_EQ(QualityTable[73].VideoRates, QualityTable[22].VideoRates);
    EXPECT_EQ(QualityTable[74].AudioRates, QualityTable[28].AudioRates);
}

TEST(QualityHints, ShowTheSelectedBitRates)
{
    TProfileLists lists = ListsFor("WMV - Windows Media Video (*.wmv)");
    lists.ComboVideoQuality.Select(kHigher);
    ProcessQuality(lists);
    // WMV at Higher selects 2000 Kbps video, while audio quality is still Normal. The hints return
    // the selected bit rate texts as they stand, units included.
    EXPECT_EQ(VideoQualityHint(lists), "2000 Kbps");
    EXPECT_EQ(AudioQualityHint(lists), "128 Kbps");

    // Assigning fresh lists replaces every list, so the 3GP hint shows its default "7400 bps" with
    // no preset applied.
    lists = ListsFor("3GP - Mobile Video Format (*.3gp)");
    EXPECT_EQ(AudioQualityHint(lists), "7400 bps");

    lists = ListsFor("MP3 - Mpeg Layer3 Audio (*.mp3)");
    // An audio format's empty video list gives an empty hint.
    EXPECT_EQ(VideoQualityHint(lists), "");
}

} // namespace
} // namespace trevalux
