// Translation of the choice lists into the output record: every offered
// format with its defaults, the user's changes that matter, the text rules
// and the conversion errors.
#include "profiles/output_translation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/trevalux_engine.h"
#include "profiles/choice_list.h"
#include "profiles/format_catalogue.h"

#include "../profiles_test_support.h"

namespace trevalux {
namespace {

using profiletest::Choose;
using profiletest::ListsFor;
using profiletest::Translate;

// The value an integer field of a fresh TOutputOptions holds until a translation sets it, as
// NoRowNoTranslation shows for VideoBitrate.
constexpr int kNotSet = -1;

// Expected translation of one format's default lists. Bit rates and sample rates are plain numbers
// (1200 Kbps becomes 1200000), codecs are encoder names, an empty FrameSize means the source size,
// and the frame rate stays text.
struct TTranslationCase {
    const char* Format;
    const char* VideoCodec;
    const char* AudioCodec;
    const char* FrameSize;
    int VideoBitrate;
    int AudioBitrate;
    int AudioSampleRate;
    int AudioChannels;
    bool DisableVideo;
    const char* FrameRate;
    const char* VideoTag;
};

// gtest prints a parameter through this overload, so a failing case is named by its format text
// rather than by raw bytes.
void PrintTo(const TTranslationCase& ACase, std::ostream* AOut)
{
    *AOut << ACase.Format;
}

// One row per offered format. Audio-only formats have DisableVideo set, VideoBitrate 0 and no
// frame rate. The frame rate is compared as text, so "25.0" for the MPEG movies does not equal
// "25".
const TTranslationCase kDefaults[] = {
    {"iPhone (*.mp4)", "mpeg4", "libfaac", "480x320", 1200000, 80000, 44100, 2, false, "25", ""},
    {"iPhone Extra (640 x 480) (*.mp4)", "mpeg4", "libfaac", "640x480", 1500000, 128000, 44100, 2, false,
        "25", ""},
    {"iPhone Wide Screen (*.mp4)", "mpeg4", "libfaac", "720x480", 1500000, 128000, 44100, 2, false, "25", ""},
    // iPod, iPod Touch and Apple TV leave the channel count to the input.
    {"iPod (*.mp4)", "mpeg4", "libfaac", "320x240", 512000, 64000, 44100, kNotSet, false, "25", ""},
    {"iPod Touch (*.mp4)", "mpeg4", "libfaac", "480x320", 1200000, 80000, 44100, kNotSet, false, "25", ""},
    {"Apple TV (*.mp4)", "mpeg4", "libfaac", "640x480", 1500000, 128000, 44100, kNotSet, false, "25", ""},
    {"AAC - Advance Audio Coding (*.aac)", "", "libfaac", "", 0, 128000, 44100, 2, true, "", ""},
    {"MP3 - Mpeg Layer3 Audio (*.mp3)", "", "libmp3lame", "", 0, 192000, 48000, 2, true, "", ""},
    {"M4A - Mpeg4 Audio File (*.m4a)", "", "libfaac", "", 0, 128000, 48000, 2, true, "", ""},
    {"WAV - Waveform Audio (*.wav)", "", "pcm_s16le", "", 0, 128000, 44100, 2, true, "", ""},
    {"WMA - Windows Media Audio (*.wma)", "", "wmav2", "", 0, 128000, 48000, 2, true, "", ""},
    {"3GP - Mobile Video Format (*.3gp)", "mpeg4", "libamr_nb", "176x144", 128000, 7400, 8000, 1, false, "25",
        ""},
    {"3G2 - Mobile Video Format (*.3g2)", "mpeg4", "libamr_nb", "176x144", 128000, 7400, 8000, 1, false, "25",
        ""},
    {"AVI - Audio Video Interleave (*.avi)", "mpeg4", "pcm_s16le", "", 1200000, 128000, 48000, 2, false, "25",
        ""},
    {"AVI - DivX Video (*.avi)", "mpeg4", "libmp3lame", "", 1200000, 128000, 48000, 2, false, "25", "DX50"},
    {"MOV - QuickTime Video (*.mov)", "mpeg4", "libfaac", "", 1200000, 128000, 44100, 2, false, "25", ""},
    {"MP4 - MPEG4 Video (*.mp4)", "mpeg4", "libfaac", "", 1200000, 128000, 44100, 2, false, "25", ""},
    {"MPEG-1 Movie (*.mpg)", "mpeg1video", "mp2", "320x240", 1600000, 192000, 44100, 2, false, "25.0", ""},
    {"MPEG-2 Movie (*.mpg)", "mpeg2video", "mp2", "320x240", 2000000, 192000, 44100, 2, false, "25.0", ""},
    {"WMV - Windows Media Video (*.wmv)", "wmv2", "wmav2", "320x240", 1200000, 128000, 48000, 2, false, "25",
        ""},
};

class DefaultTranslation : public testing::TestWithParam<TTranslationCase> { };

TEST_P(DefaultTranslation, FillsTheFieldsItOwnsAndNothingElse)
{
    const TTranslationCase& c = GetParam();
    // ListsFor builds the lists that selecting the format would give, and Translate runs the
    // translation on them. Each field the translation owns is then compared with the case.
    const TOutputOptions options = Translate(ListsFor(c.Format));
    EXPECT_EQ(options.VideoCodec, c.VideoCodec);
    EXPECT_EQ(options.AudioCodec, c.AudioCodec);
    EXPECT_EQ(options.FrameSize, c.FrameSize);
    EXPECT_EQ(options.VideoBitrate, c.VideoBitrate);
    EXPECT_EQ(options.AudioBitrate, c.AudioBitrate);
    EXPECT_EQ(options.AudioSampleRate, c.AudioSampleRate);
    EXPECT_EQ(options.AudioChannels, c.AudioChannels);
    EXPECT_EQ(options.DisableVideo, c.DisableVideo);
    EXPECT_EQ(options.FrameRate, c.FrameRate);
    EXPECT_EQ(options.VideoTag, c.VideoTag);
    // Fields that belong to the driver or to nobody here.
    EXPECT_EQ(options.FileName, "");
    EXPECT_EQ(options.FileFormat, "");
    EXPECT_FALSE(options.DisableAudio);
    EXPECT_EQ(options.AudioVolume, kNotSet);
    EXPECT_EQ(options.AudioTag, "");
    EXPECT_EQ(options.FrameAspectRatio, "");
    EXPECT_EQ(options.RecordingTime, kNotSet);
    EXPECT_EQ(options.Target, 0);
    EXPECT_EQ(options.ExtOptions, "");
}

INSTANTIATE_TEST_SUITE_P(OfferedFormats, DefaultTranslation, testing::ValuesIn(kDefaults));

TEST(DefaultTranslation, EveryOfferedEntryHasACase)
{
    TProfileLists lists;
    // Walks the default format list, skipping separator entries. An offered format without a row
    // in kDefaults fails here, so adding a format means adding its case.
    for (const std::string& entry : lists.ComboOutputFormat.Entries()) {
        if (IsFormatListSeparator(entry))
            continue;
        bool found = false;
        for (const TTranslationCase& c : kDefaults)
            found = found || entry == c.Format;
        EXPECT_TRUE(found) << entry;
    }
}

TEST(ChannelChoice, MonoCountsExceptForTheAppleDevices)
{
    // Choosing Mono gives 1 channel, except on iPod, iPod Touch and Apple TV. Their translation
    // leaves AudioChannels at kNotSet whatever the list says.
    const struct {
        const char* Format;
        int Channels;
    } cases[] = {
        {"iPhone (*.mp4)", 1},
        {"iPod (*.mp4)", kNotSet},
        {"iPod Touch (*.mp4)", kNotSet},
        {"Apple TV (*.mp4)", kNotSet},
        {"MP4 - MPEG4 Video (*.mp4)", 1},
        {"MP3 - Mpeg Layer3 Audio (*.mp3)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format);
        TProfileLists lists = ListsFor(c.Format);
        Choose(lists.ComboAudioChannels, "Mono");
        EXPECT_EQ(Translate(lists).AudioChannels, c.Channels);
    }
}

TEST(ChannelChoice, MobileFormatsAreMonoEvenWithStereoChosen)
{
    for (const char* format : {"3GP - Mobile Video Format (*.3gp)", "3G2 - Mobile Video Format (*.3g2)"}) {
        SCOPED_TRACE(format);
        TProfileLists lists = ListsFor(format);
        // Stereo is chosen on purpose: the 3GP and 3G2 translations set one channel regardless of
        // the list.
        Choose(lists.ComboAudioChannels, "Stereo");
        EXPECT_EQ(Translate(lists).AudioChannels, 1);
    }
}

TEST(ChannelChoice, GenericTranslationForcesMonoByFormatCode)
{
    // The generic translation also knows the mobile codes; the current code,
    // not the row, decides.
    TProfileLists lists = ListsFor("MP4 - MPEG4 Video (*.mp4)");
    // The lists stay those of MP4, and only the current code changes to 3G2. GetAudioVideoCodec
    // still forces one channel, so the code alone decides.
    lists.CurrentFormatCode = "3G2";
    TOutputOptions options;
    ASSERT_TRUE(GetAudioVideoCodec(lists, options).Ok());
    EXPECT_EQ(options.AudioChannels, 1);
}

TEST(SizeChoice, OriginalSizeKeepsTheSourceAndNamedSizesLoseTheirName)
{
    TProfileLists lists = ListsFor("MP4 - MPEG4 Video (*.mp4)");
    // Original Video Size translates to an empty size, which keeps the source's size. Named sizes
    // lose the name in parentheses and their blanks.
    EXPECT_EQ(Translate(lists).FrameSize, "");
    Choose(lists.ComboVideoSize, "704 x 576 (4CIF)");
    EXPECT_EQ(Translate(lists).FrameSize, "704x576");
    Choose(lists.ComboVideoSize, "720 x 576");
    EXPECT_EQ(Translate(lists).FrameSize, "720x576");
}

TEST(CodecChoice, ListTextsBecomeEncoderNames)
{
    const struct {
        const char* Format;
        const char* Choice;
        const char* Encoder;
    } cases[] = {
        {"MP4 - MPEG4 Video (*.mp4)", "H264", "libx264"},
        {"MP4 - MPEG4 Video (*.mp4)", "XVid", "libxvid"},
        {"AVI - Audio Video Interleave (*.avi)", "H264", "libx264"},
        {"iPod (*.mp4)", "H264", "libx264"},
        {"3GP - Mobile Video Format (*.3gp)", "H263", "h263"},
        {"3GP - Mobile Video Format (*.3gp)", "H264", "libx264"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Format << " " << c.Choice);
        TProfileLists lists = ListsFor(c.Format);
        // List texts are mapped to encoder names: H264 to libx264, XVid to libxvid and H263 to
        // h263. This holds on general and device formats alike.
        Choose(lists.ComboVideoCodec, c.Choice);
        EXPECT_EQ(Translate(lists).VideoCodec, c.Encoder);
    }

    TProfileLists avi = ListsFor("AVI - Audio Video Interleave (*.avi)");
    for (const auto& [choice, encoder] :
        {std::pair {"mp3", "libmp3lame"}, std::pair {"mp2", "mp2"}, std::pair {"ac3", "ac3"}}) {
        // One set of AVI lists is reused. Each Choose replaces the previous audio choice, so each
        // translation sees only its own codec.
        Choose(avi.ComboAudioCodec, choice);
        EXPECT_EQ(Translate(avi).AudioCodec, encoder) << choice;
    }

    // The device translations use fixed audio encoders whatever the list says.
    TProfileLists mobile = ListsFor("3GP - Mobile Video Format (*.3gp)");
    // The 3GP translation writes libamr_nb even though mpeg4aac is chosen in the list.
    Choose(mobile.ComboAudioCodec, "mpeg4aac");
    EXPECT_EQ(Translate(mobile).AudioCodec, "libamr_nb");
}

TEST(CodecChoice, DivXTagOnlyForTheDivXFormat)
{
    // The DX50 tag is written only for the DivX format. Plain AVI and MP4 leave VideoTag empty.
    EXPECT_EQ(Translate(ListsFor("AVI - DivX Video (*.avi)")).VideoTag, "DX50");
    EXPECT_EQ(Translate(ListsFor("AVI - Audio Video Interleave (*.avi)")).VideoTag, "");
    EXPECT_EQ(Translate(ListsFor("MP4 - MPEG4 Video (*.mp4)")).VideoTag, "");
}

TEST(RateChoice, QualityChoicesReachTheRecord)
{
    TProfileLists lists = ListsFor("3GP - Mobile Video Format (*.3gp)");
    // A bps text converts as it stands (12200 bps gives 12200), while a Kbps text gets the kilo
    // rule (48 Kbps gives 48000). The 3GP sample rate list also uses a bps unit.
    Choose(lists.ComboAudioBitrate, "12200 bps");
    Choose(lists.ComboSamplingRate, "16000 bps");
    Choose(lists.ComboVideoBitrate, "48 Kbps");
    const TOutputOptions options = Translate(lists);
    EXPECT_EQ(options.AudioBitrate, 12200);
    EXPECT_EQ(options.AudioSampleRate, 16000);
    EXPECT_EQ(options.VideoBitrate, 48000);

    TProfileLists wav = ListsFor("WAV - Waveform Audio (*.wav)");
    // Only the text before the first blank counts, so the double blank in "8000  Hz" does not
    // matter.
    Choose(wav.ComboSamplingRate, "8000  Hz");
    EXPECT_EQ(Translate(wav).AudioSampleRate, 8000);
}

TEST(FrameRateText, AutoMeansTwentyFiveInEveryProfile)
{
    const TProfileLists start;
    // Every offered, non-separator profile is checked. Wherever its frame rate list has an Auto
    // entry, choosing it translates to 25.
    for (const std::string& entry : start.ComboOutputFormat.Entries()) {
        if (IsFormatListSeparator(entry))
            continue;
        TProfileLists lists = ListsFor(entry);
        const int autoIndex = lists.ComboVideoFramerate.IndexOf("Auto");
        if (autoIndex < 0) {
            continue; // audio formats have no frame rate list
        }
        lists.ComboVideoFramerate.Select(autoIndex);
        EXPECT_EQ(FrameRateText(lists), "25") << entry;
    }
}

TEST(FrameRateText, NumberBeforeTheFirstBlank)
{
    const struct {
        const char* Entry;
        const char* Text;
    } cases[] = {
        {"29.97 fps", "29.97"},
        {"23.976 fps [NTSC]", "23.976"},
        {"25 fps [PAL]", "25"},
        {"15.0 fps", "15.0"},
        {"14.985 fps", "14.985"},
        {"11 fps", "11"},
        {"Auto", "25"},
        {"  auto ", "25"},
        {"AUTO", "25"},
        {"30", "30"},
    };
    // The frame rate text is the part before the first blank. A text without blanks, like "30", is
    // taken whole, unlike NumberOf, which then sees no number part. Auto, in any letter case and
    // with surrounding blanks, becomes 25, and an empty list yields an empty text.
    for (const auto& c : cases) {
        TProfileLists lists;
        lists.ComboVideoFramerate.Add(c.Entry);
        lists.ComboVideoFramerate.Select(0);
        EXPECT_EQ(FrameRateText(lists), c.Text) << c.Entry;
    }
    TProfileLists empty;
    EXPECT_EQ(FrameRateText(empty), "");
}

TEST(GetFrameSizeOOP, DropsTheNameAndEveryBlank)
{
    const struct {
        const char* Entry;
        const char* Size;
    } cases[] = {
        {"176 x 144 (QCIF)", "176x144"},
        {"320 x 240 ", "320x240"},
        {"480 x 320", "480x320"},
        {"128 x 96 (SQCIF)", "128x96"},
        {"Original Video Size", "OriginalVideoSize"},
        {"Auto", "Auto"},
        {"", ""},
    };
    // GetFrameSizeOOP removes the name in parentheses and every blank, with no special case.
    // Original Video Size becomes OriginalVideoSize here, while the full translation gives an
    // empty size for it, as SizeChoice shows.
    for (const auto& c : cases)
        EXPECT_EQ(GetFrameSizeOOP(c.Entry), c.Size) << c.Entry;
}

TEST(NameMaps, OneLookupOnTheLowerCasedText)
{
    // Lookup is on the lower-cased text, so H264 and XVid match their entries. Several texts can
    // map to one encoder, as MPEG4_QT and MPEG4 do, and an empty text gives an empty name.
    const std::pair<const char*, const char*> video[] = {
        {"H264", "libx264"},
        {"XVid", "libxvid"},
        {"wmv2x", "wmv2"},
        {"MPEG4_QT", "mpeg4"},
        {"MPEG4", "mpeg4"},
        {"MPEG1VIDEO", "mpeg1video"},
        {"MSMPEG4", "msmpeg4"},
        {"RAWVIDEO", "rawvideo"},
        {"", ""},
    };
    for (const auto& [text, name] : video)
        EXPECT_EQ(VideoEncoderName(text), name) << text;

    // Audio names are mapped once too. m4a gives mpeg4aac even though mpeg4aac itself maps to
    // libfaac, and asf and ra give mp3 and ac3. Upper-case WAV still finds its entry.
    const std::pair<const char*, const char*> audio[] = {
        {"aac", "libfaac"},
        {"ac3", "ac3"},
        {"flac", "flac"},
        {"asf", "mp3"},
        {"mp3", "libmp3lame"},
        {"m4a", "mpeg4aac"}, // not chained on to "libfaac"
        {"mpeg4aac", "libfaac"},
        {"ra", "ac3"},
        {"wma7x", "wmav2"},
        {"WAV", "pcm_s16le"},
        {"mpeg4aac_qt", "libfaac"},
        {"amr_nb", "libamr_nb"},
        {"mp2", "mp2"},
        {"wmav2", "wmav2"},
        {"pcm_s16be", "pcm_s16be"},
        {"vorbis", "vorbis"},
    };
    for (const auto& [text, name] : audio)
        EXPECT_EQ(AudioEncoderName(text), name) << text;
}

TEST(NameMaps, DeviceTranslationsKnowOnlyH264AndXvid)
{
    TProfileLists lists = ListsFor("iPod (*.mp4)");
    lists.ComboVideoCodec.Add("WMV2X");
    Choose(lists.ComboVideoCodec, "WMV2X");
    // The device translation has its own map with only H264 and XVid. Any other text is just
    // lower-cased, so WMV2X becomes wmv2x, not the wmv2 that VideoEncoderName gives.
    EXPECT_EQ(Translate(lists).VideoCodec, "wmv2x");
}

TEST(AudioOnlyCodes, CodesWithoutVideo)
{
    // Lower-case mp3 is accepted as well as MP3. Video containers and an empty code are not
    // audio-only.
    for (const char* code : {"AAC", "AU", "MP2", "MP3", "WAV", "WMA", "RA", "M4A", "ASF", "AMR", "mp3"})
        EXPECT_TRUE(IsAudioOnlyFormatCode(code)) << code;
    for (const char* code : {"OGG", "MP4", "3GP", "AVI", "MPG", "WMV", ""})
        EXPECT_FALSE(IsAudioOnlyFormatCode(code)) << code;
}

TEST(NumberRules, NumberAndKiloNumber)
{
    const struct {
        const char* Text;
        int Number;
        int Kilo;
    } cases[] = {
        {"44100 Hz", 44100, 44100000},
        {"8000  Hz", 8000, 8000000},
        {"8000  bps", 8000, 8000000},
        {"12200 bps", 12200, 12200000},
        {"1200 Kbps", 1200, 1200000},
        {"128 Kbps", 128, 128000},
    };
    for (const auto& c : cases) {
        // NumberOf converts the text before the first blank. KiloNumberOf appends "000" to that
        // text before converting, regardless of unit, so 128 Kbps gives 128000 and 44100 Hz gives
        // 44100000.
        const TTextNumber number = NumberOf(c.Text);
        const TTextNumber kilo = KiloNumberOf(c.Text);
        EXPECT_TRUE(number.Ok()) << c.Text;
        EXPECT_EQ(number.Value, c.Number) << c.Text;
        EXPECT_TRUE(kilo.Ok()) << c.Text;
        EXPECT_EQ(kilo.Value, c.Kilo) << c.Text;
    }
    // The kilo number of a text without a number part is "000", that is 0.
    for (const char* text : {"", "Auto", " Kbps"}) {
        const TTextNumber kilo = KiloNumberOf(text);
        EXPECT_TRUE(kilo.Ok()) << text;
        EXPECT_EQ(kilo.Value, 0) << text;
    }
}

TEST(NumberRules, ConversionErrorsNameTheText)
{
    const struct {
        const char* Text;
        bool Kilo;
        const char* Error;
    } cases[] = {
        {"", false, "'' is not a valid integer value"},
        {"44100", false, "'' is not a valid integer value"}, // no blank: no number part
        {" Hz", false, "'' is not a valid integer value"},
        {"abc Hz", false, "'abc' is not a valid integer value"},
        {"12x Hz", false, "'12x' is not a valid integer value"},
        {"3000000000 Hz", false, "'3000000000' is not a valid integer value"},
        {"x Kbps", true, "'x000' is not a valid integer value"},
        {"3000000 Kbps", true, "'3000000000' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        // The error quotes the text that failed, after the kilo rule's "000" is appended. "3000000
        // Kbps" thus fails as 3000000000, the same too-large number as 3000000000 Hz.
        const TTextNumber number = c.Kilo ? KiloNumberOf(c.Text) : NumberOf(c.Text);
        EXPECT_FALSE(number.Ok()) << c.Text;
        EXPECT_EQ(number.Error, c.Error) << c.Text;
    }
}

TEST(TranslationErrors, EmptySampleRateFailsAfterTheEarlierFields)
{
    TProfileLists lists = ListsFor("MP4 - MPEG4 Video (*.mp4)");
    lists.ComboSamplingRate.Select(-1);
    TOutputOptions options;
    // SetCodecOOP writes the fields in order and stops at the first failure. The codecs and bit
    // rates are already set when the empty sample rate fails, and AudioSampleRate keeps kNotSet.
    const TTranslation result = SetCodecOOP(lists, options);
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.Error, "'' is not a valid integer value");
    EXPECT_EQ(options.VideoCodec, "mpeg4");
    EXPECT_EQ(options.AudioCodec, "libfaac");
    EXPECT_EQ(options.VideoBitrate, 1200000);
    EXPECT_EQ(options.AudioBitrate, 128000);
    EXPECT_EQ(options.AudioSampleRate, kNotSet);
}

TEST(TranslationErrors, EmptyAudioBitrateWithoutKbpsFails)
{
    TProfileLists lists = ListsFor("MP3 - Mpeg Layer3 Audio (*.mp3)");
    lists.ComboAudioBitrate.Select(-1);
    TOutputOptions options;
    // An empty audio bit rate has no Kbps unit, so it goes through the plain rule and fails,
    // unlike an empty video rate. Fields written before it stay, and the sample rate is never
    // reached.
    const TTranslation result = SetCodecOOP(lists, options);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(options.DisableVideo);
    EXPECT_EQ(options.VideoBitrate, 0);
    EXPECT_EQ(options.AudioBitrate, kNotSet);
    EXPECT_EQ(options.AudioSampleRate, kNotSet);
}

TEST(TranslationErrors, EmptyVideoBitrateIsNoError)
{
    TProfileLists lists = ListsFor("WMV - Windows Media Video (*.wmv)");
    lists.ComboVideoBitrate.Select(-1);
    TOutputOptions options;
    // The video rate uses the kilo rule, so an empty text becomes "000", that is 0, and the
    // translation succeeds.
    EXPECT_TRUE(SetCodecOOP(lists, options).Ok());
    EXPECT_EQ(options.VideoBitrate, 0);
}

TEST(TranslationErrors, DeviceTranslationsStopAtTheSampleRate)
{
    for (const char* format : {"3GP - Mobile Video Format (*.3gp)", "iPod (*.mp4)"}) {
        SCOPED_TRACE(format);
        TProfileLists lists = ListsFor(format);
        lists.ComboSamplingRate.Select(-1);
        TOutputOptions options;
        // Device translations run in another order. Video codec and bit rate come first, and a
        // failing sample rate stops them before the audio codec and frame size are written.
        EXPECT_FALSE(SetCodecOOP(lists, options).Ok());
        EXPECT_EQ(options.VideoCodec, "mpeg4");
        EXPECT_GT(options.VideoBitrate, 0);
        EXPECT_EQ(options.AudioCodec, "");
        EXPECT_EQ(options.FrameSize, "");
    }

    TProfileLists mobile = ListsFor("3GP - Mobile Video Format (*.3gp)");
    mobile.ComboAudioBitrate.Select(-1);
    TOutputOptions options;
    // With the audio bit rate failing, the audio codec is already set, but the forced single
    // channel is not yet.
    EXPECT_EQ(SetCodecOOP(mobile, options).Error, "'' is not a valid integer value");
    EXPECT_EQ(options.AudioCodec, "libamr_nb");
    EXPECT_EQ(options.AudioChannels, kNotSet);
}

TEST(SetCodecOOP, NoRowNoTranslation)
{
    TProfileLists lists = ListsFor("WMV - Windows Media Video (*.wmv)");
    lists.ComboOutputFormat.Select(-1);
    TOutputOptions options;
    // With no selected format nothing is translated. The result is still Ok, and the options keep
    // their initial values.
    EXPECT_TRUE(SetCodecOOP(lists, options).Ok());
    EXPECT_EQ(options.VideoCodec, "");
    EXPECT_EQ(options.VideoBitrate, kNotSet);

    // A catalogue row the format list does not offer has no translation.
    lists.ComboOutputFormat.Clear();
    // Video CD is a catalogue row but not an offered format. It too translates to nothing and
    // succeeds.
    lists.ComboOutputFormat.Add("Video CD (*.mpg)");
    lists.ComboOutputFormat.Select(0);
    EXPECT_TRUE(SetCodecOOP(lists, options).Ok());
    EXPECT_EQ(options.VideoCodec, "");
    EXPECT_EQ(options.AudioSampleRate, kNotSet);
}

} // namespace
} // namespace trevalux
