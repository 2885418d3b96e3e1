// The format catalogue, the format list built from it, format selection with
// its separator guard, the audio-only switch and the open-dialog filter.
#include "profiles/format_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "profiles/choice_list.h"

namespace trevalux {
namespace {

// The separator entry the format list shows between groups: 14 blanks followed by 41 dashes, 55
// characters in all. The comparisons below are exact string matches, so this text must match to
// the character.
const std::string kSeparator = std::string(14, ' ') + std::string(41, '-');

// Every entry of the format list: its text, the catalogue row it selects
// (-1 for a separator) and that row's format code.
struct TFormatEntry {
    // Entry text as the format list shows it. A nullptr marks a separator, which the checks
    // replace with kSeparator.
    const char* Text;
    // Index into FormatCatalogue. It equals that row's Kind, because the first test requires Kind
    // to equal the row index.
    int Row;
    // Code SelectOutputFormat must store in CurrentFormatCode. Several entries share one code:
    // both AVI entries give "AVI" and both MPEG entries give "MPG".
    const char* Code;
};

// The 23 entries in list order, so an array index is also the position passed to
// SelectOutputFormat. Separators sit at 3, 7 and 13, which leaves 20 offered formats.
const TFormatEntry kFormatList[] = {
    {"iPhone (*.mp4)", 18, "MP4"},
    {"iPhone Extra (640 x 480) (*.mp4)", 19, "MP4"},
    {"iPhone Wide Screen (*.mp4)", 20, "MP4"},
    {nullptr, -1, nullptr},
    {"iPod (*.mp4)", 3, "MP4"},
    {"iPod Touch (*.mp4)", 13, "MP4"},
    {"Apple TV (*.mp4)", 10, "MP4"},
    {nullptr, -1, nullptr},
    {"AAC - Advance Audio Coding (*.aac)", 37, "AAC"},
    {"MP3 - Mpeg Layer3 Audio (*.mp3)", 41, "MP3"},
    {"M4A - Mpeg4 Audio File (*.m4a)", 40, "M4A"},
    {"WAV - Waveform Audio (*.wav)", 44, "WAV"},
    {"WMA - Windows Media Audio (*.wma)", 45, "WMA"},
    {nullptr, -1, nullptr},
    {"3GP - Mobile Video Format (*.3gp)", 0, "3GP"},
    {"3G2 - Mobile Video Format (*.3g2)", 1, "3G2"},
    {"AVI - Audio Video Interleave (*.avi)", 22, "AVI"},
    {"AVI - DivX Video (*.avi)", 23, "AVI"},
    {"MOV - QuickTime Video (*.mov)", 26, "MOV"},
    {"MP4 - MPEG4 Video (*.mp4)", 27, "MP4"},
    {"MPEG-1 Movie (*.mpg)", 28, "MPG"},
    {"MPEG-2 Movie (*.mpg)", 29, "MPG"},
    {"WMV - Windows Media Video (*.wmv)", 31, "WMV"},
};

// Index 22, the last entry. Tests select it first so they start from a known video format.
constexpr int kWmvPosition = 22;
// The positions of the three nullptr rows in kFormatList.
constexpr int kSeparatorPositions[] = {3, 7, 13};

// Everything a format selection may change, for before/after comparisons.
struct TSnapshot {
    // Entries of each of the twelve lists, in the order the constructor walks them. Index 0 is the
    // format list itself.
    std::vector<std::vector<std::string>> Entries;
    // ItemIndex of each list in the same order, -1 where nothing is selected.
    std::vector<int> Selections;
    std::vector<bool> Enabled;
    std::string Code;
    // PreviousFormatIndex, the position a separator selection falls back to.
    int Previous;

    // Copies every observable field into owned vectors and strings. A snapshot taken before a call
    // therefore still holds the old state after the lists change.
    explicit TSnapshot(const TProfileLists& L)
        : Code(L.CurrentFormatCode)
        , Previous(L.PreviousFormatIndex)
    {
        // The twelve lists in fixed order. A list of TProfileLists that is not named here can
        // change without any snapshot comparison noticing.
        for (const TChoiceList* list :
            {&L.ComboOutputFormat, &L.ComboVideoCodec, &L.ComboVideoSize, &L.ComboVideoBitrate,
                &L.ComboVideoFramerate, &L.ComboAudioCodec, &L.ComboAudioBitrate, &L.ComboSamplingRate,
                &L.ComboAudioChannels, &L.ComboAspectRatio, &L.ComboVideoQuality, &L.ComboAudioQuality}) {
            Entries.push_back(list->Entries());
            Selections.push_back(list->ItemIndex());
            Enabled.push_back(list->Enabled);
        }
    }
    // The defaulted comparison checks all five members memberwise. One differing entry text,
    // selection or enabled flag makes two snapshots unequal.
    bool operator==(const TSnapshot&) const = default;
};

TEST(FormatCatalogue, KindIsTheRowAndTextsAreUnique)
{
    // 75 rows, far more than the 20 the format list offers.
    ASSERT_EQ(FormatCatalogue.size(), 75u);
    std::set<std::string_view> texts;
    for (std::size_t i = 0; i < FormatCatalogue.size(); ++i) {
        // Kind must equal the row index. This is what lets kFormatList's Row be checked against
        // FindCatalogueRow(...)->Kind further down.
        EXPECT_EQ(FormatCatalogue[i].Kind, static_cast<int>(i));
        // insert returns false as its second member for a repeated text, so a duplicate fails here
        // and is printed. Texts must be unique because rows are looked up by display text.
        EXPECT_TRUE(texts.insert(FormatCatalogue[i].DisplayText).second) << FormatCatalogue[i].DisplayText;
    }
    // Rows the format list does not offer still keep their places.
    EXPECT_EQ(FormatCatalogue[2].DisplayText, "345 (*.mp4)");
    EXPECT_EQ(FormatCatalogue[36].DisplayText, "DVD - VOB (*.vob)");
    EXPECT_EQ(FormatCatalogue[36].FormatCode, "VOB");
    EXPECT_EQ(FormatCatalogue[70].DisplayText, "BlackBerry AMR Audio (*.amr)");
    EXPECT_EQ(FormatCatalogue[70].FormatCode, "AMR");
    EXPECT_EQ(FormatCatalogue[74].DisplayText, "Xbox360 MPEG2 Video (*.mpg)");
}

TEST(FormatCatalogue, FillComboOutputFormatAddsTheListAndSelectsTheFirstEntry)
{
    // The list starts with a stale entry selected. A count of 23 rather than 24 then shows that
    // the fill removes old entries and sets its own selection.
    TChoiceList combo {"stale"};
    combo.Select(0);
    FillComboOutputFormat(combo);
    ASSERT_EQ(combo.Count(), 23);
    for (int i = 0; i < combo.Count(); ++i) {
        SCOPED_TRACE(i);
        const TFormatEntry& expected = kFormatList[i];
        // Separator positions must hold exactly kSeparator; every other position holds its table
        // text.
        EXPECT_EQ(combo.Entry(i), expected.Text ? std::string(expected.Text) : kSeparator);
        if (expected.Row >= 0) {
            // The list text must equal the catalogue row's DisplayText, so renaming a row would
            // break lookups from the list.
            EXPECT_EQ(FormatCatalogue[static_cast<std::size_t>(expected.Row)].DisplayText, expected.Text);
        }
    }
    EXPECT_EQ(combo.ItemIndex(), 0);
    EXPECT_EQ(combo.Text(), "iPhone (*.mp4)");
}

TEST(FormatCatalogue, StartStateRunsNoProfile)
{
    // A fresh TProfileLists already has the format list filled with the first entry selected, yet
    // no profile has run. The code is empty, the video bit rate list is empty, and the fixed lists
    // show their defaults.
    TProfileLists lists;
    EXPECT_EQ(lists.ComboOutputFormat.Text(), "iPhone (*.mp4)");
    EXPECT_EQ(lists.CurrentFormatCode, "");
    // The fallback position for a separator chosen before any real selection.
    EXPECT_EQ(lists.PreviousFormatIndex, 0);
    EXPECT_EQ(lists.ComboVideoBitrate.Count(), 0);
    EXPECT_EQ(lists.ComboAudioChannels.Text(), "Stereo");
    EXPECT_EQ(lists.ComboAspectRatio.Entries(),
        (std::vector<std::string> {"Original", "4:3 (Standard", "16:9 (Wide Screen)"}));
    EXPECT_EQ(lists.ComboAspectRatio.Text(), "Original");
    EXPECT_EQ(lists.ComboVideoQuality.Text(), "Normal");
    EXPECT_EQ(lists.ComboAudioQuality.Text(), "Normal");
}

TEST(FormatSelection, EveryOfferedEntrySetsItsCodeAndPosition)
{
    // Each offered position gets fresh lists, so no result depends on an earlier selection.
    for (int position = 0; position < 23; ++position) {
        const TFormatEntry& entry = kFormatList[position];
        if (entry.Row < 0)
            continue;
        SCOPED_TRACE(entry.Text);
        TProfileLists lists;
        // A real entry returns fsSelected. The code, the remembered position and the list's own
        // selection all follow it.
        EXPECT_EQ(SelectOutputFormat(lists, position), TFormatSelection::fsSelected);
        EXPECT_EQ(lists.CurrentFormatCode, entry.Code);
        EXPECT_EQ(lists.PreviousFormatIndex, position);
        EXPECT_EQ(lists.ComboOutputFormat.ItemIndex(), position);
        // The catalogue row is found by the entry's text, and its Kind must be the row the table
        // names.
        const TheAVCodec* row = FindCatalogueRow(entry.Text);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Kind, entry.Row);
    }
}

TEST(FormatSelection, MpegTwoGivesCodeMpgAndExtensionMpg)
{
    TProfileLists lists;
    // Looking the entry up by text keeps the test valid if list positions change.
    SelectOutputFormat(lists, lists.ComboOutputFormat.IndexOf("MPEG-2 Movie (*.mpg)"));
    EXPECT_EQ(lists.CurrentFormatCode, "MPG");
    // The extension is the code lower-cased with a leading dot, so both MPEG entries give ".mpg".
    EXPECT_EQ(OutputExtension(lists.CurrentFormatCode), ".mpg");
}

TEST(FormatSelection, OutputExtensionIsTheLowerCasedCode)
{
    EXPECT_EQ(OutputExtension("MP4"), ".mp4");
    // Digits pass through unchanged: "3G2" gives ".3g2".
    EXPECT_EQ(OutputExtension("3G2"), ".3g2");
    EXPECT_EQ(OutputExtension("VOB"), ".vob");
    EXPECT_EQ(OutputExtension("WMA"), ".wma");
}

TEST(FormatSelection, SeparatorRestoresThePreviousFormatAndChangesNothingElse)
{
    for (int separator : kSeparatorPositions) {
        SCOPED_TRACE(separator);
        TProfileLists lists;
        SelectOutputFormat(lists, kWmvPosition);
        const TSnapshot before(lists);

        // Choosing a separator is undone. The result is fsSeparatorUndone, and the list shows the
        // WMV entry again.
        EXPECT_EQ(SelectOutputFormat(lists, separator), TFormatSelection::fsSeparatorUndone);
        EXPECT_EQ(lists.ComboOutputFormat.Text(), "WMV - Windows Media Video (*.wmv)");
        // The whole snapshot must be unchanged, including CurrentFormatCode and
        // PreviousFormatIndex. Undoing therefore may not re-run a profile, refill a list or move
        // the remembered position.
        EXPECT_TRUE(TSnapshot(lists) == before);
    }
}

TEST(FormatSelection, SeparatorAfterAnAudioFormatKeepsTheVideoListsDisabled)
{
    TProfileLists lists;
    SelectOutputFormat(lists, lists.ComboOutputFormat.IndexOf("MP3 - Mpeg Layer3 Audio (*.mp3)"));
    const TSnapshot before(lists);
    // 13 is the separator right after the audio group.
    EXPECT_EQ(SelectOutputFormat(lists, 13), TFormatSelection::fsSeparatorUndone);
    EXPECT_TRUE(TSnapshot(lists) == before);
    // Enabled flags are part of the snapshot. This line also checks directly that undoing does not
    // re-enable a video list.
    EXPECT_FALSE(lists.ComboVideoSize.Enabled);
}

TEST(FormatSelection, SeparatorBeforeAnySelectionReturnsToTheFirstEntry)
{
    TProfileLists lists;
    // PreviousFormatIndex starts at 0, so undoing returns to the first iPhone entry. The code
    // stays empty because no profile runs.
    EXPECT_EQ(SelectOutputFormat(lists, 3), TFormatSelection::fsSeparatorUndone);
    EXPECT_EQ(lists.ComboOutputFormat.ItemIndex(), 0);
    EXPECT_EQ(lists.CurrentFormatCode, "");
}

TEST(FormatSelection, TextMatchingNoRowLeavesCodeAndListsAlone)
{
    TProfileLists lists;
    SelectOutputFormat(lists, kWmvPosition);
    TSnapshot before(lists);
    // A stored position beyond the list's end leaves the list without a text.
    SelectOutputFormat(lists, 40);
    // Select with 40 gives ItemIndex -1 and an empty text. An empty text matches no catalogue row,
    // so CurrentFormatCode keeps "WMV".
    EXPECT_EQ(lists.ComboOutputFormat.Text(), "");
    EXPECT_EQ(lists.CurrentFormatCode, "WMV");
    TSnapshot after(lists);
    // Only the format list's own selection and remembered position moved.
    before.Selections[0] = after.Selections[0];
    before.Previous = after.Previous;
    EXPECT_TRUE(after == before);
}

TEST(FormatSelection, SeparatorTextIsRecognisedAnywhereInTheEntry)
{
    EXPECT_TRUE(IsFormatListSeparator(kSeparator));
    // A run of 14 blanks followed by dashes counts wherever it starts, so a leading letter still
    // matches. Thirteen blanks do not match, and neither do dashes alone.
    EXPECT_TRUE(IsFormatListSeparator("x              ----"));
    EXPECT_FALSE(IsFormatListSeparator("             ----")); // 13 blanks
    EXPECT_FALSE(IsFormatListSeparator("-----------------------------------------"));
}

TEST(IsAudio, AudioEntriesDisableOnlyTheThreeVideoLists)
{
    for (int position = 0; position < 23; ++position) {
        const TFormatEntry& entry = kFormatList[position];
        if (entry.Row < 0)
            continue;
        SCOPED_TRACE(entry.Text);
        TProfileLists lists;
        SelectOutputFormat(lists, position);
        // The five audio codes the format list offers.
        const bool audio = std::string_view(entry.Code) == "AAC" || std::string_view(entry.Code) == "MP3"
            || std::string_view(entry.Code) == "M4A" || std::string_view(entry.Code) == "WAV"
            || std::string_view(entry.Code) == "WMA";
        // Only video quality, size and frame rate follow the audio switch. Codec, bit rate and
        // audio quality stay enabled even for audio formats.
        EXPECT_EQ(lists.ComboVideoQuality.Enabled, !audio);
        EXPECT_EQ(lists.ComboVideoSize.Enabled, !audio);
        EXPECT_EQ(lists.ComboVideoFramerate.Enabled, !audio);
        EXPECT_TRUE(lists.ComboVideoCodec.Enabled);
        EXPECT_TRUE(lists.ComboVideoBitrate.Enabled);
        EXPECT_TRUE(lists.ComboAudioQuality.Enabled);
    }
}

TEST(IsAudio, VideoFormatAfterAnAudioFormatEnablesTheListsAgain)
{
    TProfileLists lists;
    SelectOutputFormat(lists, lists.ComboOutputFormat.IndexOf("WMA - Windows Media Audio (*.wma)"));
    EXPECT_FALSE(lists.ComboVideoQuality.Enabled);
    EXPECT_FALSE(lists.ComboVideoSize.Enabled);
    EXPECT_FALSE(lists.ComboVideoFramerate.Enabled);
    // A later video selection must enable the three lists again, so the switch works both ways.
    SelectOutputFormat(lists, lists.ComboOutputFormat.IndexOf("3GP - Mobile Video Format (*.3gp)"));
    EXPECT_TRUE(lists.ComboVideoQuality.Enabled);
    EXPECT_TRUE(lists.ComboVideoSize.Enabled);
    EXPECT_TRUE(lists.ComboVideoFramerate.Enabled);
}

TEST(IsAudio, CatalogueAudioRowsOutsideTheListCountToo)
{
    // Audio rows the format list does not offer are still recognised by their text.
    for (const char* text : {"AU - SUN Audio (*.au)", "OGG - Ogg Vorbis Audio (*.ogg)",
             "RA - Real Audio (*.ra)", "MP2 - Mpeg Layer2 Audio (*.mp2)"})
        EXPECT_TRUE(IsAudioEntry(text)) << text;
    EXPECT_FALSE(IsAudioEntry("ASF - Advance Streaming Format (*.asf)"));
    // This row's text contains "Audio", yet it is not an audio entry, so the check is not a word
    // search.
    EXPECT_FALSE(IsAudioEntry("BlackBerry AMR Audio (*.amr)"));
    EXPECT_FALSE(IsAudioEntry("mp3 - mpeg layer3 audio (*.mp3)")); // exact, case-sensitive
}

TEST(OpenDialogFilter, ExactText)
{
    // Description|pattern pairs joined by '|', led by an "All Supported Files" pair and ending in
    // a trailing '|'. The blanks after some semicolons are part of the expected text.
    const std::string expected
        = "All Supported Files|*.avi;*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2;*.wma;*.wmv;*.asf;*.asx;*.mov; *.qt; "
          "*.m4v;*.3gp;*.3g2;*.mp3;*.mp2;*.ogg;*.aac;*.mp4;*.m4a;*.rm;*.rmvb;*.ram;*.ra;*.vob; "
          "*.dat;*.cda;*.dv; "
          "*.dif;*.wav; *.au; *.aiff;*.mjpg; *.mjpeg;*.ac3; *.gif; *.swf; *.flv|"
          "3GPP Files (*.3gp)|*.3gp|"
          "3GPP2 Files (*.3g2)|*.3g2|"
          "AAC Files (*.aac)|*.aac|"
          "AC3 Files (*.ac3)|*.ac3|"
          "Audio CD Files (*.cda)|*.cda|"
          "AVI Files (*.avi)|*.avi|"
          "DV Video Files (*.dv, *.dif)|*.dv;*.dif|"
          "DVD VOB Files (*.vob)|*.vob|"
          "GIF Animated Files (*.gif)|*.gif|"
          "Macromedia Flash Files (*.flv, *.swf)|*.flv; *.swf|"
          "Monkey Audio Files (*.ape, *.cue)|*.ape;*.cue|"
          "MJpeg Video Files (*.mjpg, *.mjpeg)|*.mjpg; *.mjpeg|"
          "MP2 Files (*.mp2)|*.mp2|"
          "MP3 Files (*.mp3)|*.mp3|"
          "MPEG Files (*.mpeg, *.mpg, *.mpa, *.m1v, *.mv2)|*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2|"
          "MPEG-4 Files (*.mp4)|*.mp4|"
          "MPEG-4 Audio Files (*.m4a, *.mp4)|*.m4a; *.mp4|"
          "Ogg Vorbis Files (*.ogg)|*.ogg|"
          "RealMedia Files (*.rm, *.rmvb, *.ram, *.ra)|*.rm; *.rmvb; *.ram; *.ra|"
          "QuickTime Files (*.mov, *.qt, *.m4v)|*.mov; *.qt; *.m4v|"
          "VCD DAT Files (*.dat)|*.dat|"
          "WAV Files (*.wav, *.au, *.aiff)|*.wav; *.au; *.aiff|"
          "Windows Media Files(*.wma, *.wmv, *.asf, *.asx)|*.wma;*.wmv;*.asf;*.asx|";
    // The comparison is exact, so any change to order, spacing or a pattern fails.
    EXPECT_EQ(OpenDialogFilter(), expected);
}

} // namespace
} // namespace trevalux
