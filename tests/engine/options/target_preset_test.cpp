// Target presets: the values each preset sets, the norm given by the text or
// detected from the frame rate, and the failures.
#include <gtest/gtest.h>

#include "option_test_support.h"

namespace trevalux::test {
namespace {

// Reads the preset's effects back from the option state: codec options through av_opt_get_int, and
// format, size and rate as comparable pairs.
class TargetPresetTest : public OptionStateTest {
protected:
    int64_t Video(const char* AName)
    {
        return IntOption(State.CodecOptions[AVMEDIA_TYPE_VIDEO].get(), AName);
    }
    int64_t Audio(const char* AName)
    {
        return IntOption(State.CodecOptions[AVMEDIA_TYPE_AUDIO].get(), AName);
    }
    // Yields "(none)" when no output format is set, so a failing comparison still prints text.
    std::string OutputFormat() const { return State.OutputFormat ? State.OutputFormat->name : "(none)"; }
    std::pair<int, int> Size() const { return {State.FrameWidth, State.FrameHeight}; }
    std::pair<int, int> Rate() const { return {State.FrameRate.num, State.FrameRate.den}; }
};

TEST_F(TargetPresetTest, PalDvd)
{
    // The blanks around the target are trimmed. Because the norm is given, nothing is detected or
    // logged. The earlier ac 1 ends up as 2 channels below.
    ASSERT_EQ(Apply({{"ac", "1"}, {"target", " pal-dvd "}}), "");
    EXPECT_EQ(State.VideoCodecName, "mpeg2video");
    EXPECT_EQ(State.AudioCodecName, "ac3");
    EXPECT_EQ(OutputFormat(), "dvd");
    EXPECT_EQ(Size(), std::make_pair(720, 576));
    EXPECT_EQ(Rate(), std::make_pair(25, 1));
    EXPECT_EQ(Video("g"), 15);
    EXPECT_EQ(Video("b"), 6000000);
    EXPECT_EQ(Video("maxrate"), 9000000);
    EXPECT_EQ(Video("minrate"), 0);
    EXPECT_EQ(Video("bufsize"), 1835008);
    EXPECT_EQ(Audio("b"), 448000);
    EXPECT_EQ(State.FormatOptions->packet_size, 2048u);
    // muxrate is not stored on the format context; it waits among the pending options.
    EXPECT_EQ(Pending("muxrate"), "10080000");
    EXPECT_EQ(State.AudioSampleRate, 48000);
    EXPECT_EQ(State.AudioChannels, 2);
    EXPECT_FLOAT_EQ(State.FrameAspectRatio, 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(State.MuxPreload, 0.5f);
    EXPECT_TRUE(State.LogLines.empty()); // the norm was given, nothing assumed
}

TEST_F(TargetPresetTest, AnAspectAlreadySetStays)
{
    // An aspect given before the target is kept, and with dvd a six-channel request survives where
    // one channel was replaced by two.
    ASSERT_EQ(Apply({{"aspect", "4:3"}, {"ac", "6"}, {"target", "pal-dvd"}}), "");
    EXPECT_FLOAT_EQ(State.FrameAspectRatio, 4.0f / 3.0f);
    EXPECT_EQ(State.AudioChannels, 6);
}

TEST_F(TargetPresetTest, FilmSvcdUsesTheNtscValuesAtFilmRate)
{
    // film-svcd gets the NTSC svcd size, GOP and rates, with only the frame rate changed to
    // 24000/1001. svcd leaves muxrate unset and adds scan_offset as pending.
    ASSERT_EQ(Apply({{"ac", "1"}, {"target", "film-svcd"}}), "");
    EXPECT_EQ(State.VideoCodecName, "mpeg2video");
    EXPECT_EQ(State.AudioCodecName, "mp2");
    EXPECT_EQ(OutputFormat(), "svcd");
    EXPECT_EQ(Size(), std::make_pair(480, 480));
    EXPECT_EQ(Rate(), std::make_pair(24000, 1001));
    EXPECT_EQ(Video("g"), 18);
    EXPECT_EQ(Video("b"), 2040000);
    EXPECT_EQ(Video("maxrate"), 2516000);
    EXPECT_EQ(Audio("b"), 224000);
    EXPECT_EQ(Pending("scan_offset"), "1");
    EXPECT_EQ(Pending("muxrate"), "(none)");
    EXPECT_EQ(State.FormatOptions->packet_size, 2324u);
    EXPECT_EQ(State.AudioSampleRate, 44100);
    EXPECT_EQ(State.AudioChannels, 2);
    EXPECT_FLOAT_EQ(State.FrameAspectRatio, 4.0f / 3.0f);
}

TEST_F(TargetPresetTest, NtscVcd)
{
    ASSERT_EQ(Apply({{"ac", "6"}, {"target", "ntsc-vcd"}}), "");
    EXPECT_EQ(State.VideoCodecName, "mpeg1video");
    EXPECT_EQ(State.AudioCodecName, "mp2");
    EXPECT_EQ(OutputFormat(), "vcd");
    EXPECT_EQ(Size(), std::make_pair(352, 240));
    EXPECT_EQ(Rate(), std::make_pair(30000, 1001));
    EXPECT_EQ(Video("g"), 18);
    EXPECT_EQ(Video("b"), 1150000);
    EXPECT_EQ(Video("minrate"), 1150000);
    EXPECT_EQ(Video("bufsize"), 327680);
    EXPECT_EQ(Pending("muxrate"), "1411200");
    EXPECT_EQ(State.AudioChannels, 2); // vcd always sets stereo
    EXPECT_FLOAT_EQ(State.MuxPreload, 0.44f);
}

TEST_F(TargetPresetTest, NtscDv50SetsNoCodecs)
{
    // dv presets set the format, size, pixel format, rate and sample rate, but no codec names and
    // no codec options, so UsedOptionNames stays empty.
    ASSERT_EQ(Apply({{"target", "ntsc-dv50"}}), "");
    EXPECT_EQ(OutputFormat(), "dv");
    EXPECT_EQ(Size(), std::make_pair(720, 480));
    EXPECT_EQ(State.PixelFormat, AV_PIX_FMT_YUV422P);
    EXPECT_EQ(Rate(), std::make_pair(30000, 1001));
    EXPECT_EQ(State.AudioSampleRate, 48000);
    EXPECT_EQ(State.VideoCodecName, "");
    EXPECT_EQ(State.AudioCodecName, "");
    EXPECT_TRUE(State.UsedOptionNames.empty());

    // The pixel format follows the norm: pal-dv gives 4:2:0, and film-dv gives 4:1:1 along with
    // the film rate.
    State.Reset();
    ASSERT_EQ(Apply({{"target", "pal-dv"}}), "");
    EXPECT_EQ(State.PixelFormat, AV_PIX_FMT_YUV420P);
    State.Reset();
    ASSERT_EQ(Apply({{"target", "film-dv"}}), "");
    EXPECT_EQ(State.PixelFormat, AV_PIX_FMT_YUV411P);
    EXPECT_EQ(Rate(), std::make_pair(24000, 1001));
}

TEST_F(TargetPresetTest, TheNormIsDetectedFromTheFrameRate)
{
    struct {
        const char* Rate;
        const char* Fallback;
        const char* Assumed;
        std::pair<int, int> Size;
    } cases[] = {
        {"25", "ntsc", "PAL", {720, 576}},
        {"30000/1001", "pal", "NTSC", {720, 480}},
        {"29.97", "pal", "NTSC", {720, 480}},
        {"24000/1001", "pal", "NTSC", {720, 480}},
        {"12", "pal", "PAL", {720, 576}},
        {"12", "ntsc", "NTSC", {720, 480}},
        {"12", "film", "NTSC", {720, 480}},
    };
    // Each row resets the state, sets a rate, then calls ApplyTarget with an automatic norm and a
    // fallback. 25 detects PAL; 30000/1001, 29.97 and 24000/1001 detect NTSC. 12 matches neither,
    // so the fallback decides, and film yields the NTSC size.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Rate) + " falling back to " + c.Fallback);
        State.Reset();
        // The log is cleared so each row compares only its own line.
        State.LogLines.clear();
        ASSERT_EQ(Apply({{"r", c.Rate}}), "");
        State.ApplyTarget("dvd", "auto", c.Fallback);
        EXPECT_EQ(Size(), c.Size);
        // Exactly one line at level 1 is expected, naming the assumed norm.
        EXPECT_EQ(State.LogLines,
            (std::vector<std::pair<int, std::string>> {
                {1, "Assuming " + std::string(c.Assumed) + " for target."}}));
    }
    // The film fallback takes the film rate.
    State.Reset();
    ASSERT_EQ(Apply({{"r", "12"}}), "");
    // With the film fallback, an undetectable 12 fps is also replaced by the film rate, not only
    // given the NTSC size.
    State.ApplyTarget("dvd", "auto", "film");
    EXPECT_EQ(Rate(), std::make_pair(24000, 1001));
}

TEST_F(TargetPresetTest, TheTargetOptionFallsBackToNtsc)
{
    // The target option's own fallback is NTSC, so 12 fps gives the 352x240 vcd size and logs the
    // assumption.
    ASSERT_EQ(Apply({{"r", "12"}, {"target", "vcd"}}), "");
    EXPECT_EQ(Size(), std::make_pair(352, 240));
    EXPECT_TRUE(State.Logged("Assuming NTSC for target."));
}

TEST_F(TargetPresetTest, NothingIsAssumedAloudBelowVerbosityOne)
{
    // At verbosity 0, 25 fps still selects PAL, but the assumption is not logged.
    State.Verbosity = 0;
    ASSERT_EQ(Apply({{"r", "25"}, {"target", "dvd"}}), "");
    EXPECT_TRUE(State.LogLines.empty());
}

TEST_F(TargetPresetTest, FailuresComeAfterTheNormIsChosen)
{
    // Without a frame rate, detection fails before the type is looked at, so "cd" reports the
    // invalid rate. With a norm given, an unknown or empty type is reported instead. Matching is
    // case-sensitive: "PAL-dvd" is not taken as a norm, so it goes to detection, and "DVD" is
    // unknown even at 25 fps.
    EXPECT_EQ(Apply({{"target", "cd"}}), "frame_rate is invalid.");
    EXPECT_EQ(Apply({{"target", "pal-cd"}}), "Unknown target type");
    EXPECT_EQ(Apply({{"target", "ntsc-"}}), "Unknown target type");
    EXPECT_EQ(Apply({{"target", "PAL-dvd"}}), "frame_rate is invalid.");
    EXPECT_EQ(Apply({{"r", "25"}, {"target", "DVD"}}), "Unknown target type");
}

} // namespace
} // namespace trevalux::test
