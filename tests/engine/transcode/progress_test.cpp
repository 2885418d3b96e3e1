// What a run tells its caller while it converts and when it ends: the
// progress values, the final summary line and the end of the task.
#include <gtest/gtest.h>

#include <regex>

#include "transcode_fixture.h"

namespace trevalux::test {
namespace {

class Progress : public TTranscodeFixture { };

TEST_F(Progress, AudioOnlyRunsReportNoFrameFpsOrQuality)
{
    testmedia::MediaSpec spec = H264Aac(2.0);
    spec.has_video = false;
    std::string input = Make("tone.m4a", spec);
    auto in = testmedia::Probe(input);
    ASSERT_TRUE(in.ok) << in.error;
    TOutputOptions o;
    o.AudioCodec = "copy";
    TRunRecord run = Convert(input, Dir.File("tone.mp4"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    ASSERT_FALSE(run.Progress.empty()) << "the final report always reaches the caller";
    for (const TProgressRecord& p : run.Progress) {
        EXPECT_EQ(p.FrameNumber, -1);
        EXPECT_EQ(p.FPS, -1);
        EXPECT_FLOAT_EQ(p.Quality, -1.0f);
        EXPECT_EQ(p.TotalOutputDuration, static_cast<int32_t>(in.declared_duration * 1000));
    }
    const TProgressRecord& last = run.Progress.back();
    EXPECT_NEAR(last.CurrentDuration, 2000, 60);
    EXPECT_EQ(last.CurrentSize, static_cast<int64_t>(std::filesystem::file_size(Dir.File("tone.mp4"))));
    EXPECT_GT(last.BitRate, 0.0f);
}

TEST_F(Progress, VideoRunsReportOnlyOncePicturesAreOutAndEndWithTheSummary)
{
    std::string input = Make("clip.mp4", H264Aac(3.0));
    TOutputOptions o = CopyBoth();
    o.RecordingTime = 2000; // set after the input: the total duration becomes 2000 ms
    TRunRecord run = Convert(input, Dir.File("copy.mp4"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    ASSERT_FALSE(run.Progress.empty());
    for (const TProgressRecord& p : run.Progress) {
        EXPECT_GE(p.FrameNumber, 1);
        EXPECT_FLOAT_EQ(p.Quality, -1.0f) << "a copied video stream has no quantiser";
        EXPECT_EQ(p.TotalOutputDuration, 2000);
    }
    EXPECT_NEAR(run.Progress.back().FrameNumber, 50, 3);
    // With a progress callback assigned the status line is not logged, but the
    // summary of the final report is (verbosity 1 by default).
    EXPECT_FALSE(run.Logged("size="));
    const std::regex summary(
        R"(^video:\d+kB audio:\d+kB global headers:\d+kB muxing overhead -?\d+\.\d\d%\r\n$)");
    bool found = false;
    for (const auto& line : run.Logs)
        found = found || std::regex_match(line, summary);
    EXPECT_TRUE(found);
}

} // namespace
} // namespace trevalux::test
