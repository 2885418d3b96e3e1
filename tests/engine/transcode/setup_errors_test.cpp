// Set-up failures end the task with their exact texts, before anything is
// written, and leave no output file behind.
#include <gtest/gtest.h>

#include "transcode_fixture.h"

namespace trevalux::test {
namespace {

// Each test here works through Prepare or Convert from the fixture, then checks the TRunRecord
// that the run leaves behind.
class SetupErrors : public TTranscodeFixture { };

TEST_F(SetupErrors, EndTheTaskWithTheirTexts)
{
    // Input: stream 0 video, stream 1 audio. Output: stream 0 video, stream 1 audio.
    std::string input = Make("clip.mp4", H264Aac(1.0));
    const std::string before = ReadWholeFile(input);
    // The Options text holds newline-separated key=value pairs. A map reads input file:stream,
    // optionally followed by sync file:sync stream. The later fields default to a copied video
    // into out.mp4 with no hook.
    struct Case {
        const char* Options;
        const char* Message;
        const char* VideoCodec = "copy";
        const char* FrameSize = "";
        const char* File = "out.mp4";
        bool CustomHook = false;
    };
    // The case with an empty option text and h263 at 320x240 expects the codec-open error. The
    // "an=1" case writes a WAV with audio disabled and expects the header write to fail.
    const Case cases[] = {
        {"map=0:0", "Number of stream maps must match number of output streams"},
        {"map=0:0\nmap=0:5", "Could not find input stream #0.5"},
        {"map=1:0\nmap=0:1", "Could not find input stream #1.0"},
        {"map=0:0\nmap=0:1:0:7", "Could not find sync stream #0.7"},
        {"map=0:1\nmap=0:0", "Codec type mismatch for mapping #0.1 -> #0.0"},
        {"programid=7", "Could not find input stream matching output stream #0.0"},
        {"acodec=copy\nvol=300", "-acodec copy and -vol are incompatible (frames are not decoded)"},
        {"",
            "Error while opening codec for output stream #0.0 - maybe incorrect parameters such as bit_rate, "
            "rate, "
            "width or height",
            "h263", "320x240"},
        {"an=1", "Could not write header for output file #0 (incorrect codec parameters ?)", "copy", "",
            "out.wav"},
        {"", "-vcodec copy and CustomHook are incompatible (frames are not decoded)", "copy", "", "out.mp4",
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Options);
        TOutputOptions o;
        o.VideoCodec = c.VideoCodec;
        o.FrameSize = c.FrameSize;
        o.ExtOptions = c.Options;
        o.CustomHook = c.CustomHook;
        std::string output = Dir.File(c.File);
        ASSERT_TRUE(Prepare(input, output, o)) << SetupError;
        ASSERT_TRUE(std::filesystem::exists(output));
        TRunRecord run = Run();
        EXPECT_TRUE(run.Terminated);
        EXPECT_FALSE(run.Finished);
        EXPECT_TRUE(run.Exception);
        EXPECT_EQ(run.Message, c.Message);
        EXPECT_FALSE(std::filesystem::exists(output)) << "nothing is left of a failed run";
    }
    EXPECT_EQ(ReadWholeFile(input), before);
}

// Found by fuzz_convert: a MOV whose video track names a codec nobody knows
// ("kpeg" for "jpeg") states no picture format, and the scaler the set-up
// made for it aborted the program inside the library.
TEST_F(SetupErrors, AVideoStreamOfAnUnknownCodecEndsTheTaskWithAReason)
{
    testmedia::MediaSpec spec;
    spec.duration = 0.2;
    spec.video.codec = "mjpeg";
    spec.video.width = 64;
    spec.video.height = 48;
    spec.audio.codec = "pcm_s16le";
    spec.audio.channels = 1;
    std::string bytes = ReadWholeFile(Make("clip.mov", spec));
    const std::size_t tag = bytes.find("jpeg");
    ASSERT_NE(tag, std::string::npos);
    bytes[tag] = 'k';
    const std::string input = Dir.File("unknown.mov");
    std::ofstream(input, std::ios::binary) << bytes;

    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "aac";
    // The frame size and encoders are set so that the set-up has to convert the pictures; the
    // expected message is the one for a failed resampling context.
    o.FrameSize = "160x120";
    const std::string output = Dir.File("out.mp4");
    ASSERT_TRUE(Prepare(input, output, o)) << SetupError;
    const TRunRecord run = Run();
    EXPECT_TRUE(run.Terminated);
    EXPECT_FALSE(run.Finished);
    EXPECT_EQ(run.Message, "Cannot get resampling context");
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(ReadWholeFile(input), bytes);
}

TEST_F(SetupErrors, AStreamMapPicksTheSourceAndTheSyncStream)
{
    // Two audio streams in the input: the map takes the second one.
    testmedia::MediaSpec spec = H264Aac(1.0);
    spec.extra_audio.push_back(spec.audio);
    spec.extra_audio.back().channels = 1;
    std::string input = Make("two_audio.mp4", spec);
    TOutputOptions o = CopyBoth();
    o.ExtOptions = "map=0:0\nmap=0:2:0:0\nv=1";
    TRunRecord run = Convert(input, Dir.File("mapped.mp4"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_TRUE(run.Logged("Stream mapping:"));
    EXPECT_TRUE(run.Logged("  Stream #0.0 -> #0.0"));
    EXPECT_TRUE(run.Logged("  Stream #0.2 -> #0.1"));
    EXPECT_TRUE(run.Logged(" [sync #0.0]"));
    auto out = testmedia::Probe(Dir.File("mapped.mp4"));
    ASSERT_TRUE(out.ok) << out.error;
    ASSERT_NE(out.Audio(), nullptr);
    EXPECT_EQ(out.Audio()->channels, 1);
}

TEST_F(SetupErrors, AnOutputNeverWrittenIsDeletedWhenTheTaskIsFreed)
{
    std::string input = Make("clip.mp4", H264Aac(1.0));
    std::string output = Dir.File("never.mp4");
    ASSERT_TRUE(Prepare(input, output, CopyBoth())) << SetupError;
    ASSERT_TRUE(std::filesystem::exists(output));
    // Freeing the task removes the output that Prepare created and the run never wrote, and it
    // leaves the input in place.
    Engine.ClearTasks();
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(std::filesystem::exists(input));
}

} // namespace
} // namespace trevalux::test
