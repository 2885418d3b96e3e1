// Set-up decisions seen on real runs: every codec pair the output formats use
// opens and writes its headers, several outputs share one input stream,
// two-pass statistics files, meta data maps, the private options handed to
// encoders and muxers, and the start-time and "shortest" rules of the loop.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "transcode_fixture.h"

namespace trevalux::test {
namespace {

// Every test in this fixture converts a generated clip and then checks the result with
// testmedia::Probe.
class SetupRun : public TTranscodeFixture { };

TEST_F(SetupRun, EveryCodecPairOfTheFormatsOpensAndConverts)
{
    std::string input = Make("clip.mp4", H264Aac(1.0));
    struct Case {
        const char* File;
        const char* Video; // empty: no video stream
        const char* Audio;
        const char* Size;
        const char* Rate;
        int SampleRate;
        int Channels;
        // These are the codec names the probe reports for the output. The external encoders report
        // their format, so libxvid shows as mpeg4, libmp3lame as mp3 and libfaac as aac.
        const char* WantVideo; // codec names the reader reports
        const char* WantAudio;
    };
    const Case cases[] = {
        {"a.mp4", "mpeg4", "aac", "320x240", "25", 44100, 2, "mpeg4", "aac"},
        {"b.mp4", "libx264", "aac", "320x240", "30000/1001", 48000, 2, "h264", "aac"},
        {"c.3gp", "h263", "libamr_nb", "176x144", "15", 8000, 1, "h263", "amr_nb"},
        {"d.mpg", "mpeg1video", "mp2", "352x288", "15", 44100, 2, "mpeg1video", "mp2"},
        {"e.mpg", "mpeg2video", "ac3", "352x288", "25", 48000, 2, "mpeg2video", "ac3"},
        {"f.wmv", "wmv2", "wmav2", "320x240", "25", 44100, 2, "wmv2", "wmav2"},
        {"g.avi", "libxvid", "libmp3lame", "320x240", "25", 44100, 2, "mpeg4", "mp3"},
        {"h.avi", "mpeg4", "pcm_s16le", "320x240", "25", 44100, 2, "mpeg4", "pcm_s16le"},
        {"i.mp4", "mpeg4", "libfaac", "320x240", "25", 22050, 1, "mpeg4", "aac"},
        {"j.wav", "", "pcm_s16le", "", "", 44100, 2, "", "pcm_s16le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        TOutputOptions o;
        if (*c.Video) {
            o.VideoCodec = c.Video;
            o.FrameSize = c.Size;
            o.FrameRate = c.Rate;
        } else {
            o.DisableVideo = true;
        }
        o.AudioCodec = c.Audio;
        o.AudioSampleRate = c.SampleRate;
        o.AudioChannels = c.Channels;
        std::string output = Dir.File(c.File);
        // A failed set-up is recorded with ADD_FAILURE and the case is skipped, so the remaining
        // cases still run.
        if (!Prepare(input, output, o)) {
            ADD_FAILURE() << SetupError;
            continue;
        }
        TRunRecord run = Run();
        EXPECT_TRUE(run.Finished) << run.Message;
        auto out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        if (*c.WantVideo) {
            ASSERT_NE(out.Video(), nullptr);
            EXPECT_EQ(out.Video()->codec, c.WantVideo);
            EXPECT_GT(out.Video()->frames, 0);
            EXPECT_EQ(out.Video()->decode_errors, 0);
        } else {
            EXPECT_EQ(out.Video(), nullptr);
        }
        ASSERT_NE(out.Audio(), nullptr);
        EXPECT_EQ(out.Audio()->codec, c.WantAudio);
        EXPECT_EQ(out.Audio()->sample_rate, c.SampleRate);
        EXPECT_EQ(out.Audio()->channels, c.Channels);
        // Every case converts the same 1 s input, so any of its formats should keep about a second
        // of audio.
        EXPECT_NEAR(out.Audio()->measured_duration, 1.0, 0.1);
    }
}

TEST_F(SetupRun, TwoOutputsShareTheOneVideoStream)
{
    testmedia::MediaSpec spec = H264Aac(1.0);
    spec.has_audio = false;
    std::string input = Make("clip.mp4", spec);
    TOutputOptions o;
    o.VideoCodec = "copy";
    ASSERT_TRUE(Prepare(input, Dir.File("first.mp4"), o)) << SetupError;
    TOutputOptions second;
    second.VideoCodec = "mpeg4";
    ASSERT_TRUE(Engine.SetOutput(0, Dir.File("second.avi"), &second)) << Engine.LastError();
    Engine.SetLogLevel(llInfo);
    TRunRecord run = Run();
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_TRUE(run.Logged("  Stream #0.0 -> #0.0"));
    EXPECT_TRUE(run.Logged("  Stream #0.0 -> #1.0"));
    auto first = testmedia::Probe(Dir.File("first.mp4"));
    auto other = testmedia::Probe(Dir.File("second.avi"));
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(other.ok) << other.error;
    EXPECT_EQ(first.Video()->codec, "h264");
    EXPECT_EQ(first.Video()->frames, 25);
    EXPECT_EQ(other.Video()->codec, "mpeg4");
    EXPECT_EQ(other.Video()->frames, 25);
}

TEST_F(SetupRun, TwoPassStatistics)
{
    testmedia::MediaSpec spec = H264Aac(1.0);
    spec.has_audio = false;
    std::string input = Make("clip.mp4", spec);
    std::string prefix = Dir.File("stats");
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.VideoBitrate = 300000;
    o.ExtOptions = "pass=1\npasslogfile=" + prefix;
    TRunRecord run = Convert(input, Dir.File("pass1.avi"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    // Pass 1 names its statistics file from the prefix with "-0.log" appended.
    std::string stats = ReadWholeFile(prefix + "-0.log");
    EXPECT_FALSE(stats.empty()) << "pass 1 writes the encoder's statistics";

    o.ExtOptions = "pass=2\npasslogfile=" + prefix;
    run = Convert(input, Dir.File("pass2.avi"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    auto out = testmedia::Probe(Dir.File("pass2.avi"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.Video()->frames, 25);

    // Pass 2 with a prefix that has no statistics file ends the run with the open error and the
    // full file name.
    o.ExtOptions = "pass=2\npasslogfile=" + Dir.File("nothing");
    run = Convert(input, Dir.File("pass2b.avi"), o);
    EXPECT_TRUE(run.Exception);
    EXPECT_EQ(run.Message, "creat open fail: " + Dir.File("nothing") + "-0.log");
}

TEST_F(SetupRun, MetaDataMaps)
{
    testmedia::MediaSpec spec = H264Aac(1.0);
    spec.metadata = {{"title", "Evening"}, {"artist", "Quill"}};
    std::string input = Make("clip.mp4", spec);
    TOutputOptions o = CopyBoth();
    // The map gives the output file index first and then the input file index. Each failing case
    // names its indices in the same order, and leaves no bad.mp4.
    o.ExtOptions = "map_meta_data=0:0";
    TRunRecord run = Convert(input, Dir.File("tagged.mp4"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    auto out = testmedia::Probe(Dir.File("tagged.mp4"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.metadata["title"], "Evening");
    EXPECT_EQ(out.metadata["artist"], "Quill");

    struct Case {
        const char* Map;
        const char* Message;
    };
    for (const Case& c : {Case {"map_meta_data=1:0", "Invalid output file index 1 map_meta_data(1,0)"},
             Case {"map_meta_data=0:3", "Invalid input file index 3 map_meta_data(0,3)"}}) {
        SCOPED_TRACE(c.Map);
        o.ExtOptions = c.Map;
        run = Convert(input, Dir.File("bad.mp4"), o);
        EXPECT_TRUE(run.Exception);
        EXPECT_EQ(run.Message, c.Message);
        EXPECT_FALSE(std::filesystem::exists(Dir.File("bad.mp4")));
    }
}

TEST_F(SetupRun, PrivateOptionsGoToTheEncodersAndTheRestIsReported)
{
    testmedia::MediaSpec spec = H264Aac(1.0);
    spec.has_audio = false;
    std::string input = Make("clip.mp4", spec);
    TOutputOptions o;
    o.VideoCodec = "libx264";
    // Libx264 takes preset as a private option. Nosuchoption is not taken by anything, so it is
    // reported. With mpeg4, preset is not taken either and is reported as well.
    o.ExtOptions = "preset=ultrafast\nnosuchoption=3";
    TRunRecord run = Convert(input, Dir.File("x264.mp4"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_FALSE(run.Logged("Option preset=ultrafast was not used"));
    EXPECT_TRUE(run.Logged("Option nosuchoption=3 was not used by any encoder or muxer"));

    o.VideoCodec = "mpeg4";
    run = Convert(input, Dir.File("mpeg4.mp4"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_TRUE(run.Logged("Option preset=ultrafast was not used by any encoder or muxer"));
}

TEST_F(SetupRun, NothingIsOutputBeforeTheStartTime)
{
    std::string input = Make("clip.mp4", H264Aac(3.0));
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "aac";
    // On the 3 s input, starting at 1 s leaves about 2 s: 50 frames at the 25 frames per second of
    // the clip, and 2 s of audio.
    o.ExtOptions = "ss=1";
    TRunRecord run = Convert(input, Dir.File("late.mp4"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    auto out = testmedia::Probe(Dir.File("late.mp4"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_NEAR(out.Video()->frames, 50, 1);
    EXPECT_NEAR(out.Audio()->measured_duration, 2.0, 0.1);
}

TEST_F(SetupRun, AnEndedInputIsNoLongerReadAndShortestEndsAtTheFirstEnd)
{
    testmedia::MediaSpec video = H264Aac(1.0);
    video.has_audio = false;
    testmedia::MediaSpec audio = H264Aac(3.0);
    audio.has_video = false;
    std::string picture = Make("picture.mp4", video);
    std::string sound = Make("sound.m4a", audio);
    for (bool shortest : {false, true}) {
        SCOPED_TRACE(shortest ? "shortest" : "to the end of both");
        TOutputOptions o = CopyBoth();
        if (shortest)
            o.ExtOptions = "shortest=1";
        // Each iteration clears the tasks and builds a new one. AddInput returns index 0, and
        // OpenInput adds the sound file as the second input of that same task.
        Engine.ClearTasks();
        TInputOptions in;
        ASSERT_EQ(Engine.AddInput(picture, &in), 0) << Engine.LastError();
        ASSERT_TRUE(Engine.Tasks().Items(0)->OpenInput(sound)) << Engine.Tasks().Items(0)->ErrorText;
        ASSERT_TRUE(Engine.SetOutput(0, Dir.File("both.mp4"), &o)) << Engine.LastError();
        TRunRecord run = Run();
        EXPECT_TRUE(run.Finished) << run.Message;
        auto out = testmedia::Probe(Dir.File("both.mp4"));
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.Video()->frames, 25);
        // With shortest the output ends near the 1 s video. Without it, the audio keeps its full 3
        // s, and the video keeps its 25 frames either way.
        if (shortest)
            EXPECT_LT(out.Audio()->measured_duration, 1.5);
        else
            EXPECT_NEAR(out.Audio()->measured_duration, 3.0, 0.05);
    }
}

TEST_F(SetupRun, VolumeScalesTheDecodedSamples)
{
    testmedia::MediaSpec spec = H264Aac(1.0);
    spec.has_video = false;
    spec.audio.codec = "pcm_s16le";
    spec.audio.amplitude = 0.25;
    std::string input = Make("tone.wav", spec);
    testmedia::ProbeOptions levels;
    levels.audio_levels = true;
    for (int volume : {256, 512}) {
        SCOPED_TRACE(volume);
        TOutputOptions o;
        o.AudioCodec = "pcm_s16le";
        o.AudioVolume = volume;
        TRunRecord run = Convert(input, Dir.File("loud.wav"), o);
        EXPECT_TRUE(run.Finished) << run.Message;
        auto out = testmedia::Probe(Dir.File("loud.wav"), levels);
        ASSERT_TRUE(out.ok) << out.error;
        ASSERT_EQ(out.Audio()->channel_rms.size(), 2u);
        // A volume of 256 leaves the level unchanged and 512 doubles it. The expected RMS, 0.25 /
        // √2 × volume / 256, is 0.177 at 256 and 0.354 at 512.
        EXPECT_NEAR(out.Audio()->channel_rms[0], 0.25 / std::sqrt(2.0) * volume / 256, 0.01);
    }
}

TEST_F(SetupRun, OutputsThatAreAllRtpLogTheirSessionDescription)
{
    testmedia::MediaSpec spec = H264Aac(1.0);
    spec.has_audio = false;
    std::string input = Make("clip.mp4", spec);
    TOutputOptions rtp;
    rtp.VideoCodec = "mpeg4";
    rtp.FileFormat = "rtp";
    // Packets go to a local port nobody listens on.
    TRunRecord run = Convert(input, "rtp://127.0.0.1:45678", rtp);
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_TRUE(run.Logged("SDP: v=0"));
    EXPECT_TRUE(run.Logged("m=video 45678 RTP/AVP"));

    // The second run gives the same RTP output a file output next to it. With outputs that are not
    // all RTP, no session description is logged.
    ASSERT_TRUE(Prepare(input, "rtp://127.0.0.1:45678", rtp)) << SetupError;
    TOutputOptions file;
    file.VideoCodec = "mpeg4";
    ASSERT_TRUE(Engine.SetOutput(0, Dir.File("beside.avi"), &file)) << Engine.LastError();
    run = Run();
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_FALSE(run.Logged("SDP:"));
}

TEST_F(SetupRun, SubtitlesAreReencodedOrCopied)
{
    std::string input = Dir.File("subs.srt");
    {
        std::ofstream srt(input);
        // The input holds two cues, starting at 0.5 s and at 2.0 s; these are the two packets and
        // the 0.5 s first time that the copy and ass cases expect.
        srt << "1\n00:00:00,500 --> 00:00:01,500\nHello there\n\n2\n00:00:02,000 --> 00:00:03,000\nSecond "
               "line\n\n";
    }
    struct Case {
        const char* File;
        const char* Codec;
        const char* Want;
        int Packets;
        double FirstPts;
    };
    // The MP4 muxer fills the time before the first subtitle with an empty one.
    for (const Case& c : {Case {"subs.mp4", "mov_text", "mov_text", 3, 0.0},
             Case {"subs.mkv", "copy", "subrip", 2, 0.5}, Case {"subs.ass", "ass", "ass", 2, 0.5}}) {
        SCOPED_TRACE(c.File);
        TOutputOptions o;
        o.ExtOptions = std::string("scodec=") + c.Codec;
        TRunRecord run = Convert(input, Dir.File(c.File), o);
        EXPECT_TRUE(run.Finished) << run.Message;
        auto out = testmedia::Probe(Dir.File(c.File));
        ASSERT_TRUE(out.ok) << out.error;
        ASSERT_EQ(out.Count("subtitle"), 1);
        const testmedia::StreamInfo* s = out.First("subtitle");
        EXPECT_EQ(s->codec, c.Want);
        EXPECT_EQ(s->packets, c.Packets);
        EXPECT_NEAR(s->first_packet_pts, c.FirstPts, 0.001);
    }
}

} // namespace
} // namespace trevalux::test
