// Norm detection of the target presets from the video streams of opened
// inputs, when the frame rate option names no norm.
#include <gtest/gtest.h>

#include "option_test_support.h"
#include "testmedia.h"

namespace trevalux::test {
namespace {

class TargetInputsTest : public OptionStateTest {
protected:
    // Writes a short clip and opens it as the task's next input.
    void AddInput(const std::string& AName, bool AVideo, testmedia::Rational ARate)
    {
        testmedia::MediaSpec clip;
        clip.duration = 0.4;
        clip.has_video = AVideo;
        clip.video.codec = "mpeg4";
        clip.video.frame_rate = ARate;
        clip.audio.codec = "mp2";
        const std::string path = Dir.File(AName);
        const testmedia::Result result = testmedia::Generate(clip, path);
        ASSERT_TRUE(result) << result.error;
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
        TInputContextPtr file(raw);
        ASSERT_GE(ff::avformat_find_stream_info(file.get(), nullptr), 0);
        State.InputFiles.push_back(std::move(file));
    }

    TTempDir Dir;
};

TEST_F(TargetInputsTest, TheFirstVideoAtANormsRateDecides)
{
    ASSERT_NO_FATAL_FAILURE(AddInput("tone.avi", false, {25, 1}));
    ASSERT_NO_FATAL_FAILURE(AddInput("odd.avi", true, {12, 1}));
    ASSERT_NO_FATAL_FAILURE(AddInput("pal.avi", true, {25, 1}));
    ASSERT_NO_FATAL_FAILURE(AddInput("ntsc.avi", true, {30000, 1001}));
    ASSERT_EQ(Apply({{"r", "15"}, {"target", "dvd"}}), ""); // the option's fallback would be NTSC
    EXPECT_EQ(State.FrameHeight, 576);
    EXPECT_EQ(State.FrameRate.num, 25);
    EXPECT_TRUE(State.Logged("Assuming PAL for target."));

    // Through the record, whose fallback is PAL.
    State.Reset();
    ASSERT_NO_FATAL_FAILURE(AddInput("ntsc.avi", true, {30000, 1001}));
    TOutputOptions output;
    output.FrameRate = "15";
    output.Target = 3;
    State.ApplyOutputOptions(output);
    EXPECT_EQ(State.FrameHeight, 480);
    EXPECT_EQ(State.FrameRate.num, 30000);
}

TEST_F(TargetInputsTest, TheFrameRateOptionComesFirst)
{
    ASSERT_NO_FATAL_FAILURE(AddInput("ntsc.avi", true, {30000, 1001}));
    ASSERT_EQ(Apply({{"r", "25"}, {"target", "svcd"}}), "");
    EXPECT_EQ(State.FrameHeight, 576);
    EXPECT_TRUE(State.Logged("Assuming PAL for target."));
}

TEST_F(TargetInputsTest, InputsWithoutANormLeaveItToTheFallback)
{
    ASSERT_NO_FATAL_FAILURE(AddInput("odd.avi", true, {12, 1}));
    ASSERT_EQ(Apply({{"r", "12"}, {"target", "vcd"}}), "");
    EXPECT_EQ(State.FrameHeight, 240); // the option's fallback is NTSC

    State.Reset();
    ASSERT_NO_FATAL_FAILURE(AddInput("odd.avi", true, {12, 1}));
    TOutputOptions output;
    output.FrameRate = "12";
    output.Target = 1; // the record's fallback is PAL
    State.ApplyOutputOptions(output);
    EXPECT_EQ(State.FrameHeight, 288);
}

} // namespace
} // namespace trevalux::test
