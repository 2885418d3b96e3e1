// The choice-list model and the end state every offered profile gives each
// list, including the lists a profile must leave alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "profiles/choice_list.h"
#include "profiles/format_catalogue.h"
#include "profiles/profile_fill.h"

namespace trevalux {
namespace {

using TTexts = std::vector<std::string>;

// The thirteen audio bit rates most profiles fill. Every constant below is compared in full and in
// order, so each blank counts.
const TTexts AB13 {"32 Kbps", "40 Kbps", "48 Kbps", "64 Kbps", "80 Kbps", "96 Kbps", "112 Kbps", "128 Kbps",
    "160 Kbps", "192 Kbps", "224 Kbps", "256 Kbps", "320 Kbps"};
const TTexts SR8 {
    "8000 Hz", "16000 Hz", "22050 Hz", "32000 Hz", "44100 Hz", "48000 Hz", "54000 Hz", "96000 Hz"};
// Same as SR8 except the first entry, which has two blanks before "Hz". The WAV and WMA profiles
// fill this variant.
const TTexts SR8Wide {
    "8000  Hz", "16000 Hz", "22050 Hz", "32000 Hz", "44100 Hz", "48000 Hz", "54000 Hz", "96000 Hz"};
// Frame rates. The first entry, "Auto", is what most profiles select.
const TTexts FR7 {"Auto", "14.985 fps", "15.0 fps", "23.975 fps", "25.0 fps", "29.97 fps", "30.0 fps"};
// 23 frame sizes starting with "Original Video Size", filled by the desktop video formats.
const TTexts SZ23 {"Original Video Size", "128 x 96 (SQCIF)", "160 x 120 (QVGA)", "176 x 120",
    "176 x 144 (QCIF)", "192 x 144", "208 x 176", "220 x 176", "240 x 180", "320 x 200", "320 x 240 (VGA)",
    "352 x 240", "352 x 288 (CIF)", "480 x 272", "480 x 360", "480 x 480", "480 x 576", "624 x 352",
    "640 x 352", "640 x 480", "704 x 576 (4CIF)", "720 x 480", "720 x 576"};
const TTexts VB13 {"192 Kbps", "200 Kbps", "216 Kbps", "384 Kbps", "512 Kbps", "640 Kbps", "768 Kbps",
    "1000 Kbps", "1200 Kbps", "1500 Kbps", "1600 Kbps", "2000 Kbps", "2500 Kbps"};
// Differs from VB13: this list has 256 and 800 Kbps instead of 1600 and 2000. Only the two AVI
// entries fill it.
const TTexts VB13A {"192 Kbps", "200 Kbps", "216 Kbps", "256 Kbps", "384 Kbps", "512 Kbps", "640 Kbps",
    "768 Kbps", "800 Kbps", "1000 Kbps", "1200 Kbps", "1500 Kbps", "2500 Kbps"};
// The five bit rates of the iPhone, iPod and Apple TV profiles.
const TTexts VB5 {"512 Kbps", "800 Kbps", "1200 Kbps", "1500 Kbps", "2500 Kbps"};
// Bit rates the 3GP and 3G2 profiles put into the audio bit rate list.
const TTexts AMR8 {
    "4750 bps", "5150 bps", "5900 bps", "6700 bps", "7400 bps", "7950 bps", "10200 bps", "12200 bps"};
const TTexts MobileSizes {"128 x 96 (SQCIF)", "160 x 120 (QVGA)", "176 x 144 (QCIF)", "208 x 176",
    "220 x 176", "320 x 240 (VGA)", "352 x 288 (CIF)"};
const TTexts MobileVideoBitrates {"48 Kbps", "64 Kbps", "96 Kbps", "128 Kbps", "256 Kbps", "512 Kbps"};
const TTexts MobileFrameRates {"Auto", "11 fps", "14.985 fps", "15 fps"};
// Mobile sample rates use "bps", with two blanks after 8000. The mobile cases select that exact
// text.
const TTexts MobileSampleRates {"8000  bps", "16000 bps"};

// The state a profile leaves in one list.
struct TListEnd {
    // False means the profile must leave the list as PutSentinels left it; Entries and Selected
    // are then ignored.
    bool Touched = false;
    TTexts Entries;
    // Expected selected text. An empty text also requires ItemIndex -1.
    std::string Selected;
};

const TListEnd Kept {};
// A list the profile empties, as the audio formats do with the four video lists.
const TListEnd Cleared {true, {}, ""};
TListEnd Filled(TTexts AEntries, std::string ASelected)
{
    return {true, std::move(AEntries), std::move(ASelected)};
}
// A one-entry list with that entry selected.
TListEnd Single(std::string AText)
{
    return {true, {AText}, AText};
}

struct TProfileCase {
    // Becomes the gtest parameter name. gtest accepts only letters, digits and underscores there,
    // hence "ThreeGP" rather than "3GP".
    std::string Name; // test name
    // Exact format-list entry text, looked up with IndexOf.
    std::string Format;
    TListEnd VideoCodec, VideoSize, VideoBitrate, VideoFramerate, AudioCodec, AudioBitrate, SamplingRate;
    const char* Channels; // selected text, nullptr when the profile leaves the list alone
    // Selected aspect text, or nullptr when the list must keep the third entry PutSentinels chose.
    const char* Aspect;
};

// One case per offered format, 20 in all. Audio cases clear the four video lists. Only iPod and
// iPod Touch leave both fixed lists alone, and the mobile cases set "Mono" but leave the aspect
// ratio.
const TProfileCase kCases[] = {
    {"iPhone", "iPhone (*.mp4)", Single("MPEG4"), Single("480 x 320"), Filled(VB5, "1200 Kbps"),
        Filled(FR7, "Auto"), Single("mpeg4aac"), Filled(AB13, "80 Kbps"), Filled(SR8, "44100 Hz"), "Stereo",
        "Original"},
    {"iPhoneExtra", "iPhone Extra (640 x 480) (*.mp4)", Single("MPEG4"), Single("640 x 480"),
        Filled(VB5, "1500 Kbps"), Filled(FR7, "Auto"), Single("mpeg4aac"), Filled(AB13, "128 Kbps"),
        Filled(SR8, "44100 Hz"), "Stereo", "Original"},
    {"iPhoneWideScreen", "iPhone Wide Screen (*.mp4)", Single("MPEG4"), Single("720 x 480"),
        Filled(VB5, "1500 Kbps"), Filled(FR7, "Auto"), Single("mpeg4aac"), Filled(AB13, "128 Kbps"),
        Filled(SR8, "44100 Hz"), "Stereo", "Original"},
    {"iPod", "iPod (*.mp4)", Filled({"MPEG4", "H264"}, "MPEG4"), Single("320 x 240"), Filled(VB5, "512 Kbps"),
        Filled(FR7, "Auto"), Single("mpeg4aac"), Filled(AB13, "64 Kbps"), Filled(SR8, "44100 Hz"), nullptr,
        nullptr},
    {"iPodTouch", "iPod Touch (*.mp4)", Single("MPEG4"), Single("480 x 320"), Filled(VB5, "1200 Kbps"),
        Filled(FR7, "Auto"), Single("mpeg4aac"), Filled(AB13, "80 Kbps"), Filled(SR8, "44100 Hz"), nullptr,
        nullptr},
    {"AppleTV", "Apple TV (*.mp4)", Single("MPEG4"), Single("640 x 480"), Filled(VB5, "1500 Kbps"),
        Filled(FR7, "Auto"), Single("mpeg4aac"), Filled(AB13, "128 Kbps"), Filled(SR8, "44100 Hz"), "Stereo",
        "Original"},
    {"AAC", "AAC - Advance Audio Coding (*.aac)", Cleared, Cleared, Cleared, Cleared, Single("aac"),
        Filled(AB13, "128 Kbps"), Filled(SR8, "44100 Hz"), "Stereo", "Original"},
    {"MP3", "MP3 - Mpeg Layer3 Audio (*.mp3)", Cleared, Cleared, Cleared, Cleared, Single("mp3"),
        Filled(AB13, "192 Kbps"), Filled(SR8, "48000 Hz"), "Stereo", "Original"},
    {"M4A", "M4A - Mpeg4 Audio File (*.m4a)", Cleared, Cleared, Cleared, Cleared, Single("mpeg4aac"),
        Filled(AB13, "128 Kbps"), Filled(SR8, "48000 Hz"), "Stereo", "Original"},
    {"WAV", "WAV - Waveform Audio (*.wav)", Cleared, Cleared, Cleared, Cleared, Single("pcm_s16le"),
        Filled(AB13, "128 Kbps"), Filled(SR8Wide, "44100 Hz"), "Stereo", "Original"},
    {"WMA", "WMA - Windows Media Audio (*.wma)", Cleared, Cleared, Cleared, Cleared, Single("wmav2"),
        Filled(AB13, "128 Kbps"), Filled(SR8Wide, "48000 Hz"), "Stereo", "Original"},
    {"ThreeGP", "3GP - Mobile Video Format (*.3gp)", Filled({"MPEG4", "H263", "H264"}, "MPEG4"),
        Filled(MobileSizes, "176 x 144 (QCIF)"), Filled(MobileVideoBitrates, "128 Kbps"),
        Filled(MobileFrameRates, "Auto"), Filled({"amr_nb", "mpeg4aac"}, "amr_nb"), Filled(AMR8, "7400 bps"),
        Filled(MobileSampleRates, "8000  bps"), "Mono", nullptr},
    {"ThreeG2", "3G2 - Mobile Video Format (*.3g2)", Filled({"MPEG4", "H263", "H264"}, "MPEG4"),
        Filled(MobileSizes, "176 x 144 (QCIF)"), Filled(MobileVideoBitrates, "128 Kbps"),
        Filled(MobileFrameRates, "Auto"), Filled({"amr_nb", "mpeg4aac"}, "amr_nb"), Filled(AMR8, "7400 bps"),
        Filled(MobileSampleRates, "8000  bps"), "Mono", nullptr},
    {"AVI", "AVI - Audio Video Interleave (*.avi)", Filled({"MPEG4", "H264"}, "MPEG4"),
        Filled(SZ23, "Original Video Size"), Filled(VB13A, "1200 Kbps"), Filled(FR7, "Auto"),
        Filled({"pcm_s16le", "mp3", "mp2", "ac3"}, "pcm_s16le"), Filled(AB13, "128 Kbps"),
        Filled(SR8, "48000 Hz"), "Stereo", "Original"},
    {"DivX", "AVI - DivX Video (*.avi)", Single("MPEG4"), Filled(SZ23, "Original Video Size"),
        Filled(VB13A, "1200 Kbps"), Filled(FR7, "Auto"), Single("mp3"), Filled(AB13, "128 Kbps"),
        Filled(SR8, "48000 Hz"), "Stereo", "Original"},
    {"MOV", "MOV - QuickTime Video (*.mov)", Single("MPEG4"), Filled(SZ23, "Original Video Size"),
        Filled(VB13, "1200 Kbps"), Filled(FR7, "Auto"), Single("mpeg4aac"), Filled(AB13, "128 Kbps"),
        Filled(SR8, "44100 Hz"), "Stereo", "Original"},
    {"MP4", "MP4 - MPEG4 Video (*.mp4)", Filled({"MPEG4", "H264", "XVid"}, "MPEG4"),
        Filled(SZ23, "Original Video Size"), Filled(VB13, "1200 Kbps"), Filled(FR7, "Auto"),
        Single("mpeg4aac"), Filled(AB13, "128 Kbps"), Filled(SR8, "44100 Hz"), "Stereo", "Original"},
    {"MPEG1", "MPEG-1 Movie (*.mpg)", Single("MPEG1VIDEO"), Filled(SZ23, "320 x 240 (VGA)"),
        Filled(VB13, "1600 Kbps"), Filled(FR7, "25.0 fps"), Single("mp2"), Filled(AB13, "192 Kbps"),
        Filled(SR8, "44100 Hz"), "Stereo", "Original"},
    {"MPEG2", "MPEG-2 Movie (*.mpg)", Single("MPEG2VIDEO"), Filled(SZ23, "320 x 240 (VGA)"),
        Filled(VB13, "2000 Kbps"), Filled(FR7, "25.0 fps"), Filled({"mp2", "ac3"}, "mp2"),
        Filled(AB13, "192 Kbps"), Filled(SR8, "44100 Hz"), "Stereo", "Original"},
    {"WMV", "WMV - Windows Media Video (*.wmv)", Single("WMV2"), Filled(SZ23, "320 x 240 (VGA)"),
        Filled(VB13, "1200 Kbps"), Filled(FR7, "Auto"), Single("wmav2"), Filled(AB13, "128 Kbps"),
        Filled(SR8, "48000 Hz"), "Stereo", "Original"},
};

// Two texts no profile fills. Finding them after a selection shows the list was not touched.
const TTexts kSentinel {"left 1", "left 2"};

// Lists as a user may have left them: every refillable list holds two
// entries with the second selected, "Mono" and the third aspect ratio chosen.
void PutSentinels(TProfileLists& ALists)
{
    // The seven lists a profile may refill. The two fixed lists are only reselected, because their
    // entries must stay.
    for (TChoiceList* list : {&ALists.ComboVideoCodec, &ALists.ComboVideoSize, &ALists.ComboVideoBitrate,
             &ALists.ComboVideoFramerate, &ALists.ComboAudioCodec, &ALists.ComboAudioBitrate,
             &ALists.ComboSamplingRate}) {
        list->Clear();
        for (const std::string& text : kSentinel)
            list->Add(text);
        // The second entry is selected so that an untouched list can be told apart from one
        // refilled or cleared with nothing selected.
        list->Select(1);
    }
    // Index 1 is "Mono" and index 2 is "16:9 (Wide Screen)". These are the untouched values
    // ExpectFixed is given below.
    ALists.ComboAudioChannels.Select(1);
    ALists.ComboAspectRatio.Select(2);
}

void ExpectList(const char* AName, const TChoiceList& AList, const TListEnd& AExpected)
{
    SCOPED_TRACE(AName);
    if (!AExpected.Touched) {
        // An untouched list must still hold both sentinels with "left 2" selected.
        EXPECT_EQ(AList.Entries(), kSentinel);
        EXPECT_EQ(AList.Text(), "left 2");
        return;
    }
    EXPECT_EQ(AList.Entries(), AExpected.Entries);
    EXPECT_EQ(AList.Text(), AExpected.Selected);
    if (AExpected.Selected.empty()) {
        EXPECT_EQ(AList.ItemIndex(), -1);
    }
}

void ExpectFixed(const char* AName, const TChoiceList& AList, const char* AExpected, const char* AUntouched)
{
    SCOPED_TRACE(AName);
    // With AExpected null, the list must still show AUntouched, the sentinel choice.
    EXPECT_EQ(AList.Text(), AExpected ? AExpected : AUntouched);
}

class ProfileEndState : public testing::TestWithParam<TProfileCase> { };

TEST_P(ProfileEndState, EveryListAfterSelectingTheFormat)
{
    const TProfileCase& c = GetParam();
    TProfileLists lists;
    // Sentinels go in before the selection, so every list the profile leaves alone still shows
    // them afterwards.
    PutSentinels(lists);
    const int position = lists.ComboOutputFormat.IndexOf(c.Format);
    ASSERT_GE(position, 0);
    // The format goes through SelectOutputFormat, the same path as a user's choice, and must not
    // be taken as a separator.
    ASSERT_EQ(SelectOutputFormat(lists, position), TFormatSelection::fsSelected);

    ExpectList("ComboVideoCodec", lists.ComboVideoCodec, c.VideoCodec);
    ExpectList("ComboVideoSize", lists.ComboVideoSize, c.VideoSize);
    ExpectList("ComboVideoBitrate", lists.ComboVideoBitrate, c.VideoBitrate);
    ExpectList("ComboVideoFramerate", lists.ComboVideoFramerate, c.VideoFramerate);
    ExpectList("ComboAudioCodec", lists.ComboAudioCodec, c.AudioCodec);
    ExpectList("ComboAudioBitrate", lists.ComboAudioBitrate, c.AudioBitrate);
    ExpectList("ComboSamplingRate", lists.ComboSamplingRate, c.SamplingRate);
    ExpectFixed("ComboAudioChannels", lists.ComboAudioChannels, c.Channels, "Mono");
    ExpectFixed("ComboAspectRatio", lists.ComboAspectRatio, c.Aspect, "16:9 (Wide Screen)");
    // The fixed lists keep their entries; profiles never touch the qualities.
    EXPECT_EQ(lists.ComboAudioChannels.Entries(), (TTexts {"Stereo", "Mono"}));
    EXPECT_EQ(lists.ComboAspectRatio.Count(), 3);
    EXPECT_EQ(lists.ComboVideoQuality.Text(), "Normal");
    EXPECT_EQ(lists.ComboAudioQuality.Text(), "Normal");
}

INSTANTIATE_TEST_SUITE_P(OfferedFormats, ProfileEndState, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<TProfileCase>& AInfo) { return AInfo.param.Name; });

TEST(ProfileEndState, EveryOfferedEntryHasACase)
{
    TProfileLists lists;
    int offered = 0;
    // Walks the format list as a fresh TProfileLists fills it, not kCases, so an entry added to
    // the list without a case fails.
    for (const std::string& entry : lists.ComboOutputFormat.Entries()) {
        if (IsFormatListSeparator(entry))
            continue;
        ++offered;
        bool found = false;
        for (const TProfileCase& c : kCases)
            found = found || c.Format == entry;
        EXPECT_TRUE(found) << entry;
        const TheAVCodec* row = FindCatalogueRow(entry);
        ASSERT_NE(row, nullptr) << entry;
        // Each offered entry's catalogue row must also have a profile, found through the row's
        // Kind.
        EXPECT_NE(FindProfile(row->Kind), nullptr) << entry;
    }
    // 23 entries less the three separators.
    EXPECT_EQ(offered, 20);
}

TEST(ChoiceList, SelectionFollowsClearAddAndSelect)
{
    TChoiceList list;
    EXPECT_EQ(list.Text(), "");
    EXPECT_EQ(list.ItemIndex(), -1);

    list.Add("a");
    list.Add("b");
    // Adding entries to a list with no selection selects nothing.
    EXPECT_EQ(list.ItemIndex(), -1) << "adding selects nothing";
    list.Select(1);
    EXPECT_EQ(list.Text(), "b");
    list.Add("c");
    EXPECT_EQ(list.Text(), "b") << "adding keeps the selection";

    // Selecting -1 or any index at or past Count clears the selection instead of keeping the old
    // one. 3 is one past the last of the three entries.
    for (int outside : {-1, 3, 100}) {
        list.Select(1);
        list.Select(outside);
        EXPECT_EQ(list.ItemIndex(), -1) << outside;
        EXPECT_EQ(list.Text(), "") << outside;
    }

    list.Select(0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), "");
    list.Add("d");
    // Clear also drops the selection, so the earlier Select(0) does not carry over to the new
    // first entry.
    EXPECT_EQ(list.ItemIndex(), -1) << "a cleared list selects nothing, even after adding";
}

TEST(OOPFillBitrateSizeFrameRate, FillsFiveListsSelectingNothing)
{
    TProfileLists lists;
    PutSentinels(lists);
    // Sentinels go in first, so the lists this fill leaves alone show them afterwards.
    OOPFillBitrateSizeFrameRate(lists);
    // The five lists it refills and their texts. It uses VB13 and SR8, not the AVI or WAV
    // variants.
    const std::pair<const TChoiceList*, const TTexts*> filled[] = {
        {&lists.ComboVideoSize, &SZ23},
        {&lists.ComboVideoBitrate, &VB13},
        {&lists.ComboVideoFramerate, &FR7},
        {&lists.ComboAudioBitrate, &AB13},
        {&lists.ComboSamplingRate, &SR8},
    };
    for (const auto& [list, texts] : filled) {
        EXPECT_EQ(list->Entries(), *texts);
        // Each list is filled but has nothing selected.
        EXPECT_EQ(list->ItemIndex(), -1);
    }
    // The codec lists and the channel choice keep what PutSentinels set.
    EXPECT_EQ(lists.ComboVideoCodec.Entries(), kSentinel);
    EXPECT_EQ(lists.ComboAudioCodec.Entries(), kSentinel);
    EXPECT_EQ(lists.ComboAudioChannels.Text(), "Mono");
}

// Position of AFormat by exact text; a text not in the list gives -1.
int PositionOf(const TProfileLists& ALists, const char* AFormat)
{
    return ALists.ComboOutputFormat.IndexOf(AFormat);
}

TEST(ProfileSequence, MonoSurvivesIPodToIPodTouchButNotAppleTv)
{
    TProfileLists lists;
    SelectOutputFormat(lists, PositionOf(lists, "iPod (*.mp4)"));
    // "Mono" is chosen after the iPod profile ran. iPod Touch leaves the channel list alone, so
    // the choice survives; Apple TV sets "Stereo".
    lists.ComboAudioChannels.Select(1);
    SelectOutputFormat(lists, PositionOf(lists, "iPod Touch (*.mp4)"));
    EXPECT_EQ(lists.ComboAudioChannels.Text(), "Mono");
    SelectOutputFormat(lists, PositionOf(lists, "Apple TV (*.mp4)"));
    EXPECT_EQ(lists.ComboAudioChannels.Text(), "Stereo");
}

TEST(ProfileSequence, MpegOneThenMpegTwoRaisesTheRateAndAddsAc3)
{
    TProfileLists lists;
    SelectOutputFormat(lists, PositionOf(lists, "MPEG-1 Movie (*.mpg)"));
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "1600 Kbps");
    // MPEG-2 replaces the one-entry codec list with mp2 and ac3 rather than appending to it.
    EXPECT_EQ(lists.ComboAudioCodec.Entries(), (TTexts {"mp2"}));
    SelectOutputFormat(lists, PositionOf(lists, "MPEG-2 Movie (*.mpg)"));
    EXPECT_EQ(lists.ComboVideoBitrate.Text(), "2000 Kbps");
    EXPECT_EQ(lists.ComboAudioCodec.Entries(), (TTexts {"mp2", "ac3"}));
}

// The AAC profile brings its own bit rate and sample rate lists, so what it
// selects does not depend on the format chosen before it (after the mobile
// formats it used to pick "12200 bps" and no sample rate at all).
TEST(ProfileSequence, AacDefaultsDoNotDependOnThePreviousFormat)
{
    // Each earlier format leaves different lists behind: AMR rates and "bps" sample rates from
    // 3GP, the "8000  Hz" variant from WAV, and other selections from MP3 and iPhone.
    for (const char* previous : {"3GP - Mobile Video Format (*.3gp)", "MP3 - Mpeg Layer3 Audio (*.mp3)",
             "WAV - Waveform Audio (*.wav)", "iPhone (*.mp4)"}) {
        SCOPED_TRACE(previous);
        TProfileLists lists;
        SelectOutputFormat(lists, PositionOf(lists, previous));
        SelectOutputFormat(lists, PositionOf(lists, "AAC - Advance Audio Coding (*.aac)"));
        // Entries are compared as well as the selection, so entries left over from the earlier
        // format fail the test.
        EXPECT_EQ(lists.ComboAudioBitrate.Entries(), AB13);
        EXPECT_EQ(lists.ComboAudioBitrate.Text(), "128 Kbps");
        EXPECT_EQ(lists.ComboSamplingRate.Entries(), SR8);
        EXPECT_EQ(lists.ComboSamplingRate.Text(), "44100 Hz");
    }
}

TEST(FillProfile, SetsTheCodeOnlyForAMatchingRow)
{
    TProfileLists lists;
    // The format list is replaced, so FillProfile, which works from the list's selected text, sees
    // entries the normal list never offers.
    lists.ComboOutputFormat.Clear();
    lists.ComboOutputFormat.Add("Video CD (*.mpg)"); // a catalogue row without a profile
    lists.ComboOutputFormat.Add("no such format");
    // PutSentinels leaves the format list alone, so the two new entries stay.
    PutSentinels(lists);

    lists.ComboOutputFormat.Select(0);
    FillProfile(lists);
    // The row is found, so the code becomes "MPG". The row has no profile, so the sentinel lists
    // stay.
    EXPECT_EQ(lists.CurrentFormatCode, "MPG");
    EXPECT_EQ(lists.ComboVideoBitrate.Entries(), kSentinel);

    lists.ComboOutputFormat.Select(1);
    FillProfile(lists);
    // A text with no catalogue row keeps the code from the previous call and leaves the lists
    // alone.
    EXPECT_EQ(lists.CurrentFormatCode, "MPG");
    EXPECT_EQ(lists.ComboVideoBitrate.Entries(), kSentinel);
}

} // namespace
} // namespace trevalux
