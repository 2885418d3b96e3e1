/*
 * Keeps the output profiles as compile-time data and applies them to the choice lists. Each
 * TProfile gives every list a TListContents, built by the helpers below, that either keeps the
 * list, clears it, or fills it and selects a default. A static_assert checks at build time that
 * every kind is a catalogue row and every default is one of its list's entries. FillProfile finds
 * the catalogue rows whose display text equals the format list's text, records each row's format
 * code and passes its profile, found by FindProfile, to ApplyProfile. ApplyProfile runs Apply on
 * the seven lists and then sets the channel and aspect positions.
 */
#include "profiles/profile_fill.h"

#include <algorithm>

#include "profiles/format_catalogue.h"

namespace trevalux {

namespace {

using TTexts = std::span<const std::string_view>;

// Keep is true by default, so an empty TListContents leaves a list's entries and its selection
// untouched.
constexpr TListContents kKeep {};
// Keep is off and there are no entries and no default, so Apply clears the list and selects -1.
// This is how the audio-only profiles empty the video lists.
constexpr TListContents kCleared {false, {}, {}};

// Replaces the list with AEntries and selects ADefault. ProfilesAreConsistent checks that ADefault
// is one of AEntries.
constexpr TListContents Fill(TTexts AEntries, std::string_view ADefault)
{
    return {false, AEntries, ADefault};
}

constexpr int kFirst = 0;
constexpr int kSecond = 1;
// Positions for the channel and aspect lists. A value of -1 makes ApplyProfile skip the Select
// call, so the list keeps what the previous profile chose.
constexpr int kKeepSelection = -1;

// Codec lists. The texts are what the translation maps to encoder names.
constexpr std::array<std::string_view, 1> kMpeg4 {"MPEG4"};
constexpr std::array<std::string_view, 2> kMpeg4H264 {"MPEG4", "H264"};
constexpr std::array<std::string_view, 3> kMpeg4H264XVid {"MPEG4", "H264", "XVid"};
constexpr std::array<std::string_view, 3> kMobileVideoCodecs {"MPEG4", "H263", "H264"};
constexpr std::array<std::string_view, 1> kMpeg1Video {"MPEG1VIDEO"};
constexpr std::array<std::string_view, 1> kMpeg2Video {"MPEG2VIDEO"};
constexpr std::array<std::string_view, 1> kWmv2 {"WMV2"};

constexpr std::array<std::string_view, 1> kMpeg4Aac {"mpeg4aac"};
constexpr std::array<std::string_view, 1> kAac {"aac"};
constexpr std::array<std::string_view, 1> kMp3 {"mp3"};
constexpr std::array<std::string_view, 1> kMp2 {"mp2"};
constexpr std::array<std::string_view, 2> kMp2Ac3 {"mp2", "ac3"};
constexpr std::array<std::string_view, 1> kPcmS16le {"pcm_s16le"};
constexpr std::array<std::string_view, 1> kWmav2 {"wmav2"};
constexpr std::array<std::string_view, 4> kAviAudioCodecs {"pcm_s16le", "mp3", "mp2", "ac3"};
constexpr std::array<std::string_view, 2> kMobileAudioCodecs {"amr_nb", "mpeg4aac"};

// Fixed frame sizes of the Apple devices: one entry, so the user cannot
// change the size for them.
constexpr std::array<std::string_view, 1> kSize480x320 {"480 x 320"};
constexpr std::array<std::string_view, 1> kSize640x480 {"640 x 480"};
constexpr std::array<std::string_view, 1> kSize720x480 {"720 x 480"};
constexpr std::array<std::string_view, 1> kSize320x240 {"320 x 240"};

// Lists of the mobile 3GP and 3G2 profiles. Their sample rates are written
// in "bps"; the translation only reads the number.
constexpr std::array<std::string_view, 7> kMobileSizes {
    "128 x 96 (SQCIF)",
    "160 x 120 (QVGA)",
    "176 x 144 (QCIF)",
    "208 x 176",
    "220 x 176",
    "320 x 240 (VGA)",
    "352 x 288 (CIF)",
};
constexpr std::array<std::string_view, 6> kMobileVideoBitrates {
    "48 Kbps",
    "64 Kbps",
    "96 Kbps",
    "128 Kbps",
    "256 Kbps",
    "512 Kbps",
};
constexpr std::array<std::string_view, 4> kMobileFrameRates {"Auto", "11 fps", "14.985 fps", "15 fps"};
// The first rate has two blanks. NumberOf reads only up to the first blank, so it still gives
// 8000.
constexpr std::array<std::string_view, 2> kMobileSampleRates {"8000  bps", "16000 bps"};

// Each Apple profile selects its first codec and first size, FR7 at Auto, the VB5 video rates, AAC
// audio and 44100 Hz. AChannelsAndAspect is written to both the channel and the aspect position,
// so kKeepSelection keeps both lists and kFirst selects the first entry of each.
constexpr TProfile Apple(int AKind, TTexts AVideoCodecs, TTexts ASize, std::string_view AVideoBitrate,
    std::string_view AAudioBitrate, int AChannelsAndAspect)
{
    return {AKind, Fill(AVideoCodecs, AVideoCodecs.front()), Fill(ASize, ASize.front()),
        Fill(kVideoBitratesVB5, AVideoBitrate), Fill(kFrameRatesFR7, "Auto"), Fill(kMpeg4Aac, "mpeg4aac"),
        Fill(kAudioBitratesAB13, AAudioBitrate), Fill(kSampleRatesSR8, "44100 Hz"), AChannelsAndAspect,
        AChannelsAndAspect};
}

// Audio-only formats: the four video lists end empty.
constexpr TProfile AudioOnly(int AKind, TTexts AAudioCodec, std::string_view AAudioBitrate,
    TTexts ASampleRates, std::string_view ASampleRate)
{
    // All four video lists get kCleared, so switching from a video format leaves them empty with
    // nothing selected. The codec starts at the first entry of AAudioCodec.
    return {AKind, kCleared, kCleared, kCleared, kCleared, Fill(AAudioCodec, AAudioCodec.front()),
        Fill(kAudioBitratesAB13, AAudioBitrate), Fill(ASampleRates, ASampleRate), kFirst, kFirst};
}

// 3GP and 3G2 share this profile and differ only in kind. The channel list moves to its second
// position and the aspect list is kept.
constexpr TProfile Mobile(int AKind)
{
    return {AKind, Fill(kMobileVideoCodecs, "MPEG4"), Fill(kMobileSizes, "176 x 144 (QCIF)"),
        Fill(kMobileVideoBitrates, "128 Kbps"), Fill(kMobileFrameRates, "Auto"),
        Fill(kMobileAudioCodecs, "amr_nb"), Fill(kAudioBitratesAMR8, "7400 bps"),
        Fill(kMobileSampleRates, "8000  bps"),
        kSecond, // AMR-NB is mono
        kKeepSelection};
}

// Formats with a free choice of frame size (SZ23 starting at ASize).
constexpr TProfile Video(int AKind, TTexts AVideoCodecs, std::string_view ASize, TTexts AVideoBitrates,
    std::string_view AVideoBitrate, std::string_view AFrameRate, TTexts AAudioCodecs,
    std::string_view AAudioBitrate, std::string_view ASampleRate)
{
    // The codec lists start at their first entries. The size list is always SZ23, and its default
    // is passed in as text.
    return {AKind, Fill(AVideoCodecs, AVideoCodecs.front()), Fill(kFrameSizesSZ23, ASize),
        Fill(AVideoBitrates, AVideoBitrate), Fill(kFrameRatesFR7, AFrameRate),
        Fill(AAudioCodecs, AAudioCodecs.front()), Fill(kAudioBitratesAB13, AAudioBitrate),
        Fill(kSampleRatesSR8, ASampleRate), kFirst, kFirst};
}

constexpr std::string_view kOriginalSize = "Original Video Size";
constexpr std::string_view kVga = "320 x 240 (VGA)";

// One profile per offered catalogue row. Kinds missing here have no profile, so FillProfile only
// sets their format code. FindProfile returns the first profile with a kind, so a repeated kind
// would hide its later entry.
constexpr std::array<TProfile, 20> kProfiles {{
    Mobile(0), // 3GP
    Mobile(1), // 3G2
    Apple(3, kMpeg4H264, kSize320x240, "512 Kbps", "64 Kbps", kKeepSelection), // iPod
    Apple(10, kMpeg4, kSize640x480, "1500 Kbps", "128 Kbps", kFirst), // Apple TV
    Apple(13, kMpeg4, kSize480x320, "1200 Kbps", "80 Kbps", kKeepSelection), // iPod Touch
    Apple(18, kMpeg4, kSize480x320, "1200 Kbps", "80 Kbps", kFirst), // iPhone
    Apple(19, kMpeg4, kSize640x480, "1500 Kbps", "128 Kbps", kFirst), // iPhone Extra
    Apple(20, kMpeg4, kSize720x480, "1500 Kbps", "128 Kbps", kFirst), // iPhone Wide Screen
    Video(22, kMpeg4H264, kOriginalSize, kVideoBitratesVB13A, "1200 Kbps", "Auto", kAviAudioCodecs,
        "128 Kbps", "48000 Hz"),
    Video(23, kMpeg4, kOriginalSize, kVideoBitratesVB13A, "1200 Kbps", "Auto", kMp3, "128 Kbps",
        "48000 Hz"), // DivX
    Video(26, kMpeg4, kOriginalSize, kVideoBitratesVB13, "1200 Kbps", "Auto", kMpeg4Aac, "128 Kbps",
        "44100 Hz"), // MOV
    Video(27, kMpeg4H264XVid, kOriginalSize, kVideoBitratesVB13, "1200 Kbps", "Auto", kMpeg4Aac, "128 Kbps",
        "44100 Hz"), // MP4
    Video(28, kMpeg1Video, kVga, kVideoBitratesVB13, "1600 Kbps", "25.0 fps", kMp2, "192 Kbps", "44100 Hz"),
    Video(
        29, kMpeg2Video, kVga, kVideoBitratesVB13, "2000 Kbps", "25.0 fps", kMp2Ac3, "192 Kbps", "44100 Hz"),
    Video(31, kWmv2, kVga, kVideoBitratesVB13, "1200 Kbps", "Auto", kWmav2, "128 Kbps", "48000 Hz"),
    // AAC offers the same bit rates and sample rates as the other audio
    // formats, so its defaults never depend on the format chosen before it.
    AudioOnly(37, kAac, "128 Kbps", kSampleRatesSR8, "44100 Hz"),
    AudioOnly(40, kMpeg4Aac, "128 Kbps", kSampleRatesSR8, "48000 Hz"), // M4A
    AudioOnly(41, kMp3, "192 Kbps", kSampleRatesSR8, "48000 Hz"), // MP3
    AudioOnly(44, kPcmS16le, "128 Kbps", kSampleRatesSR8Wide, "44100 Hz"), // WAV
    AudioOnly(45, kWmav2, "128 Kbps", kSampleRatesSR8Wide, "48000 Hz"), // WMA
}};

// An empty default is allowed only with an empty entry list, which matches kCleared. Kept lists
// pass because they change nothing.
constexpr bool DefaultIsOffered(const TListContents& AList)
{
    if (AList.Keep)
        return true;
    if (AList.Default.empty())
        return AList.Entries.empty();
    return std::find(AList.Entries.begin(), AList.Entries.end(), AList.Default) != AList.Entries.end();
}

// Evaluated by the static_assert below. A kind outside 0 to kCatalogueRowCount - 1, or a default
// missing from its entries, stops the build. Channel and aspect positions are not checked.
constexpr bool ProfilesAreConsistent()
{
    for (const TProfile& profile : kProfiles) {
        if (profile.Kind < 0 || profile.Kind >= kCatalogueRowCount)
            return false;
        for (const TListContents* list :
            {&profile.VideoCodec, &profile.VideoSize, &profile.VideoBitrate, &profile.VideoFramerate,
                &profile.AudioCodec, &profile.AudioBitrate, &profile.SamplingRate}) {
            if (!DefaultIsOffered(*list))
                return false;
        }
    }
    return true;
}
static_assert(ProfilesAreConsistent(), "every profile default must be one of its list's entries");

// Clears the list, adds the entries and selects the default by its text. For kCleared the default
// is empty, so Select gets -1 instead of a lookup.
void Apply(const TListContents& AContents, TChoiceList& AList)
{
    if (AContents.Keep)
        return;
    AList.Clear();
    AList.AddAll(AContents.Entries);
    // IndexOf finds the default because the static_assert proved it is among the entries just
    // added.
    AList.Select(AContents.Default.empty() ? -1 : AList.IndexOf(AContents.Default));
}

// Fills the list without calling Select, so the selection is whatever Clear leaves.
void FillStandard(TChoiceList& AList, TTexts AEntries)
{
    AList.Clear();
    AList.AddAll(AEntries);
}

} // namespace

// Linear scan of the 20 profiles. The result points into the constant table, so the pointer stays
// valid for the life of the program.
const TProfile* FindProfile(int AKind)
{
    for (const TProfile& profile : kProfiles) {
        if (profile.Kind == AKind)
            return &profile;
    }
    return nullptr;
}

void ApplyProfile(const TProfile& AProfile, TProfileLists& ALists)
{
    Apply(AProfile.VideoCodec, ALists.ComboVideoCodec);
    Apply(AProfile.VideoSize, ALists.ComboVideoSize);
    Apply(AProfile.VideoBitrate, ALists.ComboVideoBitrate);
    Apply(AProfile.VideoFramerate, ALists.ComboVideoFramerate);
    Apply(AProfile.AudioCodec, ALists.ComboAudioCodec);
    Apply(AProfile.AudioBitrate, ALists.ComboAudioBitrate);
    Apply(AProfile.SamplingRate, ALists.ComboSamplingRate);
    // The channel and aspect lists keep their fixed entries. Only the position is set, and only
    // when the profile gives one that is not negative.
    if (AProfile.AudioChannels >= 0)
        ALists.ComboAudioChannels.Select(AProfile.AudioChannels);
    if (AProfile.AspectRatio >= 0)
        ALists.ComboAspectRatio.Select(AProfile.AspectRatio);
}

void OOPFillBitrateSizeFrameRate(TProfileLists& ALists)
{
    FillStandard(ALists.ComboVideoSize, kFrameSizesSZ23);
    FillStandard(ALists.ComboVideoBitrate, kVideoBitratesVB13);
    FillStandard(ALists.ComboVideoFramerate, kFrameRatesFR7);
    FillStandard(ALists.ComboAudioBitrate, kAudioBitratesAB13);
    FillStandard(ALists.ComboSamplingRate, kSampleRatesSR8);
}

// Every matching row is handled, not just the first. If two rows shared a display text, the later
// row's code and the lists its profile sets would stand. When no row matches, CurrentFormatCode
// keeps its old value.
void FillProfile(TProfileLists& ALists)
{
    const std::string& text = ALists.ComboOutputFormat.Text();
    for (const TheAVCodec& row : FormatCatalogue) {
        if (row.DisplayText != text)
            continue;
        ALists.CurrentFormatCode = std::string(row.FormatCode);
        if (const TProfile* profile = FindProfile(row.Kind))
            ApplyProfile(*profile, ALists);
    }
}

} // namespace trevalux
