// The generic setter on the real option contexts: which context takes a
// name, the aliases of renamed options, the pending private options and the
// copy of used options into real contexts.
#include <gtest/gtest.h>

#include "engine/av/codec_objects.h"
#include "engine/av/format_context.h"
#include "option_test_support.h"

namespace trevalux::test {
namespace {

class GenericOptionTest : public OptionStateTest {
protected:
    AVCodecContext* Codec(AVMediaType AType) { return State.CodecOptions[AType].get(); }
};

TEST_F(GenericOptionTest, LibraryOptionsReachTheirContexts)
{
    EXPECT_TRUE(State.ApplyGenericOption("g", "25"));
    EXPECT_TRUE(State.ApplyGenericOption("bf", "2"));
    EXPECT_TRUE(State.ApplyGenericOption("maxrate", "9000000"));
    EXPECT_TRUE(State.ApplyGenericOption("flags", "+psnr+global_header"));
    EXPECT_TRUE(State.ApplyGenericOption("packetsize", "2324"));
    EXPECT_TRUE(State.ApplyGenericOption("sws_flags", "bilinear"));

    AVCodecContext* video = Codec(AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(video->gop_size, 25);
    EXPECT_EQ(video->max_b_frames, 2);
    EXPECT_EQ(video->rc_max_rate, 9000000);
    EXPECT_EQ(video->flags & (AV_CODEC_FLAG_PSNR | AV_CODEC_FLAG_GLOBAL_HEADER),
        AV_CODEC_FLAG_PSNR | AV_CODEC_FLAG_GLOBAL_HEADER);
    EXPECT_EQ(State.FormatOptions->packet_size, 2324u);
    EXPECT_EQ(IntOption(State.ScalerOptions.get(), "sws_flags"), SWS_BILINEAR);
    EXPECT_EQ(State.UsedOptionNames,
        (std::vector<std::string> {"g", "bf", "maxrate", "flags", "packetsize", "sws_flags"}));
    EXPECT_EQ(State.PendingOptions.Count(), 0);
}

TEST_F(GenericOptionTest, TypeFlagsChooseTheCodecContexts)
{
    // "g" is a video option: the audio and subtitle contexts keep their value;
    // the data and attachment contexts take every codec option.
    const int64_t audio_gop = Codec(AVMEDIA_TYPE_AUDIO)->gop_size;
    ASSERT_TRUE(State.ApplyGenericOption("g", "33"));
    EXPECT_EQ(Codec(AVMEDIA_TYPE_VIDEO)->gop_size, 33);
    EXPECT_EQ(Codec(AVMEDIA_TYPE_AUDIO)->gop_size, audio_gop);
    EXPECT_EQ(Codec(AVMEDIA_TYPE_DATA)->gop_size, 33);
    EXPECT_EQ(Codec(AVMEDIA_TYPE_ATTACHMENT)->gop_size, 33);

    // "ar" is an audio option of the library and no name of the table.
    ASSERT_TRUE(State.ApplyGenericOption("ar", "22050"));
    EXPECT_EQ(Codec(AVMEDIA_TYPE_AUDIO)->sample_rate, 22050);
    EXPECT_NE(Codec(AVMEDIA_TYPE_VIDEO)->sample_rate, 22050);
}

TEST_F(GenericOptionTest, PrefixedNamesFallBackToTheirSide)
{
    // "vb" and "abt" are no library options: "b" and "bt" of one side take them.
    const int64_t audio_rate = Codec(AVMEDIA_TYPE_AUDIO)->bit_rate;
    ASSERT_TRUE(State.ApplyGenericOption("vb", "1500000"));
    EXPECT_EQ(Codec(AVMEDIA_TYPE_VIDEO)->bit_rate, 1500000);
    EXPECT_EQ(Codec(AVMEDIA_TYPE_AUDIO)->bit_rate, audio_rate);

    ASSERT_TRUE(State.ApplyGenericOption("abt", "32000"));
    EXPECT_EQ(Codec(AVMEDIA_TYPE_AUDIO)->bit_rate_tolerance, 32000);
    EXPECT_NE(Codec(AVMEDIA_TYPE_VIDEO)->bit_rate_tolerance, 32000);
    EXPECT_EQ(State.UsedOptionNames, (std::vector<std::string> {"b", "bt"}));
}

TEST_F(GenericOptionTest, RenamedOptionsAndFlagsUseTheirSuccessors)
{
    ASSERT_TRUE(State.ApplyGenericOption("gop", "18"));
    EXPECT_EQ(Codec(AVMEDIA_TYPE_VIDEO)->gop_size, 18);

    const int flags_before = Codec(AVMEDIA_TYPE_VIDEO)->flags;
    EXPECT_FALSE(State.ApplyGenericOption("flags", "+SCAN_OFFSET"));
    EXPECT_EQ(Codec(AVMEDIA_TYPE_VIDEO)->flags, flags_before);
    EXPECT_EQ(Pending("scan_offset"), "1");

    // The other flags of the same value still reach the codec contexts.
    EXPECT_TRUE(State.ApplyGenericOption("flags", "+psnr-scan_offset"));
    EXPECT_NE(Codec(AVMEDIA_TYPE_VIDEO)->flags & AV_CODEC_FLAG_PSNR, 0);
    EXPECT_EQ(Pending("scan_offset"), "0");
}

TEST_F(GenericOptionTest, NamesNoContextKnowsWaitForTheEncodersAndTheMuxer)
{
    struct {
        const char* Name;
        const char* Value;
        const char* Pending; // "(none)": not kept
    } cases[] = {
        {"muxrate", "1411200", "1411200"},
        {"preset", "slow", "slow"},
        {"vcodec ", " mpeg4", " mpeg4"}, // a name with a blank is no option of the table either
        {"nosuchoption", "1", "1"},
        {"g", "not a number", "(none)"}, // a known name with a bad value is dropped
        {"preset2", " \t", "(none)"}, // blank values are no option
        {" ", "1", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(State.ApplyGenericOption(c.Name, c.Value));
        EXPECT_EQ(Pending(c.Name), c.Pending);
    }
    EXPECT_TRUE(State.UsedOptionNames.empty());
    // A later value replaces an earlier one.
    State.ApplyGenericOption("preset", "fast");
    EXPECT_EQ(Pending("preset"), "fast");
}

TEST_F(GenericOptionTest, UsedOptionsAreCopiedWhenTheirFlagsMatch)
{
    ASSERT_TRUE(State.ApplyGenericOption("g", "30"));
    ASSERT_TRUE(State.ApplyGenericOption("flags", "+psnr"));
    ASSERT_TRUE(State.ApplyGenericOption("ab", "64000"));
    ASSERT_TRUE(State.ApplyGenericOption("packetsize", "2048"));

    TCodecContextPtr video(ff::avcodec_alloc_context3(nullptr));
    TCodecContextPtr audio(ff::avcodec_alloc_context3(nullptr));
    ASSERT_TRUE(video && audio);
    const int64_t video_rate = video->bit_rate;
    const int audio_gop = audio->gop_size;

    State.CopyUsedOptions(video.get(), State.CodecOptions[AVMEDIA_TYPE_VIDEO].get(),
        AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(video->gop_size, 30);
    EXPECT_NE(video->flags & AV_CODEC_FLAG_PSNR, 0);
    EXPECT_EQ(video->bit_rate, video_rate); // "ab" is an audio option

    State.CopyUsedOptions(audio.get(), State.CodecOptions[AVMEDIA_TYPE_AUDIO].get(),
        AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(audio->bit_rate, 64000);
    EXPECT_EQ(audio->gop_size, audio_gop); // "g" is a video option
    EXPECT_NE(audio->flags & AV_CODEC_FLAG_PSNR, 0);

    TFormatContextPtr format(ff::avformat_alloc_context());
    ASSERT_TRUE(format);
    State.CopyUsedOptions(format.get(), State.FormatOptions.get(), AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(format->packet_size, 2048u);
}

TEST_F(GenericOptionTest, DebugSwitchesTheTaskToDebugMessages)
{
    ASSERT_EQ(State.Verbosity, 1);
    ASSERT_TRUE(State.ApplyGenericOption("debug", "pict"));
    EXPECT_EQ(State.Verbosity, 2);
    State.SetVerbosity(1);
}

TEST_F(GenericOptionTest, NothingIsSetBeforeTheFirstReset)
{
    TTestOptionState fresh;
    EXPECT_FALSE(fresh.ApplyGenericOption("g", "25"));
    EXPECT_EQ(fresh.PendingOptions.Count(), 0);
    // The table's own options work without option contexts.
    fresh.ApplyOption("s", "640x360");
    EXPECT_EQ(fresh.FrameWidth, 640);
}

} // namespace
} // namespace trevalux::test
