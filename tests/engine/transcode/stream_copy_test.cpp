// Stream copy end to end: packets go from a generated H.264/AAC file into the
// containers the profiles use without being decoded, and the limits of the
// main loop apply to them.
#include <gtest/gtest.h>

#include <cmath>

#include "transcode_fixture.h"

namespace trevalux::test {
namespace {

// Every test here converts a generated file and then checks the result with testmedia::Probe.
class StreamCopy : public TTranscodeFixture { };

TEST_F(StreamCopy, KeepsEveryPacketAndTheDurationInEachContainer)
{
    std::string input = Make("clip.mp4", H264Aac(3.0));
    const std::string before = ReadWholeFile(input);
    auto in = testmedia::Probe(input);
    ASSERT_TRUE(in.ok) << in.error;
    // CopyBoth converts the same input into each container. Packet and frame counts must match
    // exactly. The video duration may differ by up to 0.041 s, about one frame at 25 frames per
    // second.
    for (const char* ext : {"mp4", "mov", "avi"}) {
        SCOPED_TRACE(ext);
        std::string output = Dir.File(std::string("copy.") + ext);
        TRunRecord run = Convert(input, output, CopyBoth());
        EXPECT_TRUE(run.Finished);
        EXPECT_FALSE(run.Exception) << run.Message;
        auto out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        ASSERT_NE(out.Video(), nullptr);
        ASSERT_NE(out.Audio(), nullptr);
        EXPECT_EQ(out.Video()->codec, "h264");
        EXPECT_EQ(out.Audio()->codec, "aac");
        EXPECT_EQ(out.Video()->packets, in.Video()->packets);
        EXPECT_EQ(out.Audio()->packets, in.Audio()->packets);
        EXPECT_EQ(out.Video()->frames, in.Video()->frames);
        EXPECT_NEAR(out.Video()->measured_duration, in.Video()->measured_duration, 0.041);
        EXPECT_NEAR(out.Audio()->measured_duration, in.Audio()->measured_duration, 0.05);
    }
    EXPECT_EQ(ReadWholeFile(input), before) << "the input must never change";
}

TEST_F(StreamCopy, ACopiedStreamStartsAtTheFirstKeyFrame)
{
    testmedia::MediaSpec spec = H264Aac(3.0);
    spec.has_audio = false;
    spec.video.gop_size = 25;
    spec.video.max_b_frames = 0;
    // The clip has a key frame every 25 frames, and its first 5 packets are dropped. The file
    // therefore opens on the remaining 20 packets of the first group, none of which is a key
    // frame.
    spec.drop_leading_video_packets = 5;
    std::string input = Make("late_key.mp4", spec);
    auto in = testmedia::Probe(input);
    ASSERT_TRUE(in.ok) << in.error;
    ASSERT_FALSE(in.Video()->first_packet_key) << "the fixture must start on non-key frames";

    TOutputOptions o;
    o.VideoCodec = "copy";
    std::string output = Dir.File("late_key_copy.mp4");
    TRunRecord run = Convert(input, output, o);
    EXPECT_TRUE(run.Finished) << run.Message;
    auto out = testmedia::Probe(output);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_TRUE(out.Video()->first_packet_key);
    // The packets before the first key frame (25 - 5 of the first group) are gone.
    EXPECT_EQ(out.Video()->packets, in.Video()->packets - 20);
    EXPECT_EQ(out.Video()->decode_errors, 0);
}

TEST_F(StreamCopy, LimitsEndTheLoop)
{
    // Without B-frames, so that decoding and presentation order agree and
    // the end of the output is exact to a frame.
    testmedia::MediaSpec spec = H264Aac(8.0);
    spec.video.max_b_frames = 0;
    std::string input = Make("long.mp4", spec);
    struct Case {
        const char* Name;
        std::function<void(TOutputOptions&)> Set;
        std::function<void(const testmedia::MediaInfo&, int64_t)> Check;
    };
    // Every case copies the same 8 s input and changes one limit. The check receives the probe of
    // the output and its size in bytes.
    const Case cases[] = {
        {"t 5 s: the output stops at 5 s", [](TOutputOptions& o) { o.RecordingTime = 5000; },
            [](const testmedia::MediaInfo& out, int64_t) {
                EXPECT_NEAR(out.Video()->measured_duration, 5.0, 0.15);
                EXPECT_NEAR(out.Audio()->measured_duration, 5.0, 0.15);
            }},
        {"vframes 100: 100 pictures", [](TOutputOptions& o) { o.ExtOptions = "vframes=100"; },
            [](const testmedia::MediaInfo& out, int64_t) { EXPECT_EQ(out.Video()->packets, 100); }},
        {"aframes 50 with copied audio: 50 audio packets",
            [](TOutputOptions& o) { o.ExtOptions = "aframes=50"; },
            [](const testmedia::MediaInfo& out, int64_t) { EXPECT_EQ(out.Audio()->packets, 50); }},
        {"fs: stops once the file passes the size", [](TOutputOptions& o) { o.ExtOptions = "fs=60000"; },
            [](const testmedia::MediaInfo& out, int64_t ASize) {
                // The loop stops only after the file has passed the size, so the file is larger
                // than 60000 bytes but stays within 40000 bytes of it.
                EXPECT_GT(ASize, 60000);
                EXPECT_LT(ASize, 60000 + 40000);
                EXPECT_LT(out.Video()->measured_duration, 7.0);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TOutputOptions o = CopyBoth();
        c.Set(o);
        std::string output = Dir.File("limited.mp4");
        TRunRecord run = Convert(input, output, o);
        EXPECT_TRUE(run.Finished) << run.Message;
        auto out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        ASSERT_NE(out.Video(), nullptr);
        ASSERT_NE(out.Audio(), nullptr);
        c.Check(out, static_cast<int64_t>(std::filesystem::file_size(output)));
    }
}

TEST_F(StreamCopy, AStopBeforeTheFirstPacketStillWritesTheTrailer)
{
    std::string input = Make("clip.mp4", H264Aac(2.0));
    std::string output = Dir.File("stopped.mp4");
    ASSERT_TRUE(Prepare(input, output, CopyBoth())) << SetupError;
    // The stream listing is the last thing the set-up logs before the loop.
    OnLogLine = [this](const std::string& ALine) {
        if (ALine == "Stream mapping:")
            Engine.StopAll();
    };
    TRunRecord run = Run();
    OnLogLine = nullptr;
    EXPECT_TRUE(run.Terminated);
    EXPECT_FALSE(run.Finished);
    EXPECT_FALSE(run.Exception) << run.Message;
    ASSERT_TRUE(std::filesystem::exists(output)) << "a stopped run keeps its file";
    auto out = testmedia::Probe(output);
    EXPECT_TRUE(out.ok) << "the trailer makes it a readable file: " << out.error;
    if (out.ok && out.Video()) {
        EXPECT_EQ(out.Video()->packets, 0);
    }
}

TEST_F(StreamCopy, ATimeStampJumpShiftsTheOffsetUnlessTimeStampsAreCopied)
{
    testmedia::MediaSpec spec = H264Aac(3.0);
    spec.has_audio = false;
    spec.video.max_b_frames = 0;
    spec.gap_at_frame = 25;
    // Ten missing frames at 0.04 s each add 0.4 s to one interval, so that frame lasts 0.44 s.
    spec.gap_frames = 10; // 0.44 s jump
    std::string input = Make("gap.mp4", spec);
    auto in = testmedia::Probe(input);
    ASSERT_TRUE(in.ok) << in.error;
    ASSERT_GT(in.Video()->max_frame_gap, 0.4);

    Engine.SetLogLevel(llAll); // the discontinuity is logged above verbosity 2
    TOutputOptions o;
    o.VideoCodec = "copy";
    // A threshold of 0.2 s is below the 0.4 s jump. The log reports the jump as 400000
    // microseconds, and the offset moves back by the same amount.
    o.ExtOptions = "dts_delta_threshold=0.2";
    TRunRecord run = Convert(input, Dir.File("closed.mp4"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_TRUE(run.Logged("timestamp discontinuity 400000, new offset= -400000"));
    auto closed = testmedia::Probe(Dir.File("closed.mp4"));
    ASSERT_TRUE(closed.ok) << closed.error;
    EXPECT_NEAR(closed.Video()->max_frame_gap, 0.04, 0.001) << "the jump is taken out";

    // With copied timestamps the same input keeps the jump: nothing is logged, and the largest gap
    // matches the input's.
    o.CopyTimestamps = true;
    run = Convert(input, Dir.File("kept.mp4"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_FALSE(run.Logged("timestamp discontinuity"));
    auto kept = testmedia::Probe(Dir.File("kept.mp4"));
    ASSERT_TRUE(kept.ok) << kept.error;
    EXPECT_NEAR(kept.Video()->max_frame_gap, in.Video()->max_frame_gap, 0.001);
}

TEST_F(StreamCopy, AWriteErrorEndsTheRunAndRemovesTheOutput)
{
    testmedia::MediaSpec spec = H264Aac(2.0);
    spec.has_audio = false;
    spec.video.max_b_frames = 0;
    std::string input = Make("clip.mp4", spec);
    const std::string before = ReadWholeFile(input);
    // Time running backwards, kept as it is: the muxer refuses the second packet.
    TInputOptions in;
    // A scale of -1 on input stream 0 makes its timestamps run backwards. With CopyTimestamps they
    // reach the muxer unchanged, and the muxer refuses them.
    in.ExtOptions = "itsscale=0:-1";
    TOutputOptions o;
    o.VideoCodec = "copy";
    o.CopyTimestamps = true;
    std::string output = Dir.File("backwards.mp4");
    TRunRecord run = Convert(input, output, o, in);
    EXPECT_FALSE(run.Finished);
    EXPECT_TRUE(run.Exception);
    // The message joins the call that failed and the error text with "\r\n". The run deletes the
    // output and leaves the input unchanged.
    EXPECT_EQ(run.Message, "av_interleaved_write_frame(): Error while parsing header\r\nInvalid argument");
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(ReadWholeFile(input), before);
}

} // namespace
} // namespace trevalux::test
