// Opening inputs: what AddInput learns from real files, what it refuses with
// which text, and what the option state looks like for the next file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/av/codec_objects.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/component/ffmpeg_engine.h"
#include "engine/component/ffmpeg_task.h"
#include "support/test_support.h"
#include "testmedia.h"

using namespace trevalux;

namespace {

// Fixtures are written once per process, on first use.
std::string Media(const std::string& AName)
{
    // The folder and the name-to-path map are static, so each fixture file is made once and stays
    // on disk for every test in the process.
    static test::TTempDir dir;
    static std::map<std::string, std::string> made;
    // A name seen before returns the cached path and is never made again.
    if (auto it = made.find(AName); it != made.end())
        return it->second;
    // These are the defaults: 3 s, mpeg4 video and aac audio. The branches below change them by
    // name.
    testmedia::MediaSpec spec;
    spec.duration = 3.0;
    spec.video.codec = "mpeg4";
    spec.audio.codec = "aac";
    std::string copy_of;
    // cut.mp4 shares clip.mp4's settings but is cut before its index, so opening it fails with
    // "Unknown format" in the failure test.
    if (AName == "clip.mp4" || AName == "cut.mp4") {
        spec.video.width = 640;
        spec.video.height = 360;
        spec.video.frame_rate = {30000, 1001};
        spec.audio.sample_rate = 48000;
        spec.audio.channels = 1;
        spec.truncate_before_index = AName == "cut.mp4";
    } else if (AName == "long.mp4") {
        // 90 s, kept small and quick: a tiny picture at a low rate.
        spec.duration = 90.0;
        // At 5 fps, 90 s is 450 frames, and a GOP of 50 puts a key frame every 10 s.
        spec.video.width = 96;
        spec.video.height = 64;
        spec.video.frame_rate = {5, 1};
        spec.video.gop_size = 50;
        spec.has_audio = false;
    } else if (AName == "pal.mp4") {
        // Seeking to 10 s is expected to land on a key frame between 9 and 10 s; the GOP of 12
        // keeps key frames close together.
        spec.duration = 20.0;
        spec.video.width = 160;
        spec.video.height = 120;
        spec.video.gop_size = 12;
        spec.has_audio = false;
    } else if (AName == "tone.m4a") {
        spec.has_video = false;
    } else if (AName == "prog.ts") {
        spec.video.codec = "mpeg2video";
        spec.audio.codec = "mp2";
    } else if (AName == "movie.avi") {
        spec.duration = 1.0;
        spec.has_audio = false;
    } else if (AName == "unknown.avi") {
        // An AVI whose video stream carries a code no decoder knows, so the
        // analysis cannot name its pixel format.
        std::ifstream in(Media("movie.avi"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Every occurrence of the four bytes is replaced. The replacement has the same length and
        // never matches, so searching again from the same offset moves forward and the loop ends.
        for (std::size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4", at))
            bytes.replace(at, 4, "ZZZZ");
        std::ofstream(dir.File(AName), std::ios::binary) << bytes;
        // This branch caches its own path and returns early, skipping the generation step below.
        made[AName] = dir.File(AName);
        return made[AName];
    } else {
        // That AVI under other names.
        copy_of = "unknown.avi";
    }
    std::string path = dir.File(AName);
    // Any other name is a copy of unknown.avi. copy_file fails if the target already exists, but
    // the cache above keeps each name from being copied twice.
    if (!copy_of.empty()) {
        std::filesystem::copy_file(Media(copy_of), path);
    } else {
        // A failed generation is only a non-fatal expectation. The path is still cached and
        // returned, so the later open reports the failure.
        testmedia::Result r = testmedia::Generate(spec, path);
        EXPECT_TRUE(r.ok) << AName << ": " << r.error;
    }
    made[AName] = path;
    return path;
}

// AText is the format string and takes one %s. The result is cut at 2047 characters.
std::string Format(const char* AText, const std::string& AFile)
{
    char buf[2048];
    std::snprintf(buf, sizeof buf, AText, AFile.c_str());
    return buf;
}

class InputOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test binds the libraries again, and a failed bind stops the test.
        ASSERT_TRUE(Engine.BindLibraries(test::CommonFolder(), true)) << Engine.LastError();
        // Only messages at llInfo or a lower level value are kept, and Logged searches them.
        Engine.OnLog = [this](int32_t, TLogLevel ALevel, const std::string& AMsg) {
            if (ALevel <= llInfo)
                Log.push_back(AMsg);
        };
    }

    // Adds a task for AFile with extra option text; the task or null.
    TFFmpeg* Add(const std::string& AFile, const std::string& AExtOptions = "", int32_t AStartMs = -1,
        const std::string& AFormat = "")
    {
        TInputOptions options;
        options.ExtOptions = AExtOptions;
        options.StartTime = AStartMs;
        options.FileFormat = AFormat;
        // A negative index means the input was refused, with the reason in Engine.LastError().
        const int32_t index = Engine.AddInput(AFile, &options);
        return index < 0 ? nullptr : Engine.Tasks().Items(index);
    }

    bool Logged(const std::string& AText) const
    {
        // This is a substring match, so any line that contains AText counts.
        for (const std::string& line : Log)
            if (line.find(AText) != std::string::npos)
                return true;
        return false;
    }

    TFFmpegEngine Engine;
    std::vector<std::string> Log;
};

TEST_F(InputOpenTest, StreamParametersAreCopiedIntoTheOptionState)
{
    TFFmpeg* task = Add(Media("clip.mp4"));
    ASSERT_NE(task, nullptr) << Engine.LastError();
    EXPECT_EQ(task->Options.FrameWidth, 640);
    EXPECT_EQ(task->Options.FrameHeight, 360);
    // 640 / 360 = 1.7777778.
    EXPECT_FLOAT_EQ(task->Options.FrameAspectRatio, 1.7777778f);
    EXPECT_EQ(task->Options.FrameRate.num, 30000);
    EXPECT_EQ(task->Options.FrameRate.den, 1001);
    EXPECT_EQ(task->Options.PixelFormat, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(task->Options.AudioSampleRate, 48000);
    EXPECT_EQ(task->Options.AudioChannels, 1);
    // The format duration is in microseconds, so dividing by 1000 gives ms: about 3000 for the 3 s
    // clip.
    EXPECT_EQ(task->Options.RecordingTimeMs, task->Options.InputFiles[0]->duration / 1000);
    EXPECT_NEAR(task->Options.RecordingTimeMs, 3000, 50);
    ASSERT_EQ(task->Options.InputFiles.size(), 1u);
    ASSERT_EQ(task->InputFileNames.size(), 1u);
    EXPECT_EQ(task->InputFileNames[0], Media("clip.mp4"));
    // The offset is minus the start time, so the converted timestamps start at zero.
    EXPECT_EQ(task->Options.TsOffset[0], -task->Options.InputFiles[0]->start_time);
    // The stream summary goes to the log.
    EXPECT_TRUE(Logged("Input #0"));

    // subtitle starts true so the test can see InputMediaTypes clear it.
    bool video = false, audio = false, subtitle = true;
    task->InputMediaTypes(video, audio, subtitle);
    EXPECT_TRUE(video);
    EXPECT_TRUE(audio);
    EXPECT_FALSE(subtitle);
}

TEST_F(InputOpenTest, LongInputRaisesTheRecordingTime)
{
    TFFmpeg* task = Add(Media("long.mp4"));
    ASSERT_NE(task, nullptr) << Engine.LastError();
    // The 90 s input sets the limit to 90000 ms.
    EXPECT_EQ(task->Options.RecordingTimeMs, 90000);
    // A limit already above the input's length stays.
    task->Options.RecordingTimeMs = 120000;
    ASSERT_TRUE(task->OpenInput(Media("clip.mp4"))) << task->ErrorText;
    EXPECT_EQ(task->Options.RecordingTimeMs, 120000);
}

TEST_F(InputOpenTest, StartTimeSeeksAndIsResetForTheNextFile)
{
    // The requested start is 10000 ms.
    TFFmpeg* task = Add(Media("pal.mp4"), "", 10000);
    ASSERT_NE(task, nullptr) << Engine.LastError();
    AVFormatContext* ic = task->Options.InputFiles[0].get();
    // A missing start time counts as 0.
    const int64_t start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
    // The start time is used up by the open, so the next file starts at 0.
    EXPECT_EQ(task->Options.StartTime, 0);
    // The offset includes the 10 s seek, which is 10000000 µs, plus the file's own start.
    EXPECT_EQ(task->Options.TsOffset[0], -(10000000 + start));

    // The next packet comes from the key frame at or before 10 s.
    TPacketPtr packet(ff::av_packet_alloc());
    // The first packet read after the open shows where the seek landed.
    ASSERT_EQ(ff::av_read_frame(ic, packet.get()), 0);
    // pts times the stream time base gives seconds.
    const double at = packet->pts * av_q2d(ic->streams[packet->stream_index]->time_base);
    EXPECT_LE(at, 10.0 + 1e-6);
    EXPECT_GE(at, 9.0);

    // A second input of the same task opens at its beginning.
    ASSERT_TRUE(task->OpenInput(Media("clip.mp4"))) << task->ErrorText;
    // The second input gets only its own start-time offset, with no seek.
    EXPECT_EQ(task->Options.TsOffset[1], -task->Options.InputFiles[1]->start_time);

    // With "copyts" the offset is the input offset alone.
    TFFmpeg* copied = Add(Media("pal.mp4"), "copyts=1\nitsoffset=2", 10000);
    ASSERT_NE(copied, nullptr) << Engine.LastError();
    EXPECT_EQ(copied->Options.TsOffset[0], 2000000);
}

TEST_F(InputOpenTest, FailuresGiveTheirTextAndAddNoTask)
{
    test::TTempDir dir;
    // The inputs are a text file, a zero-byte mp4 and a text file named .dat.
    std::ofstream(dir.File("notes.txt")) << "Shopping list\nbread\nmilk\n";
    std::ofstream(dir.File("empty.mp4")).flush();
    std::ofstream(dir.File("notes.dat")) << "Shopping list\nbread\nmilk\n";
    struct TCase {
        std::string File;
        std::string ExtOptions;
        std::string Expected;
    } cases[] = {
        {dir.File("missing.mp4"), "", Format("%s: no such file or directory", dir.File("missing.mp4"))},
        {dir.File("notes.txt"), "", Format("%s: Unknown format", dir.File("notes.txt"))},
        {dir.File("empty.mp4"), "", Format("%s: Unknown format", dir.File("empty.mp4"))},
        {Media("cut.mp4"), "", Format("%s: Unknown format", Media("cut.mp4"))},
        // A demuxer takes ".dat" on its name but finds no stream in text.
        {dir.File("notes.dat"), "", Format("%s: could not find codec parameters", dir.File("notes.dat"))},
        {Media("clip.mp4"), "vcodec=nosuchcodec", "Unknown decoder 'nosuchcodec'"},
        {Media("clip.mp4"), "vcodec=aac", "Invalid decoder type 'aac'"},
        {Media("clip.mp4"), "acodec=h264", "Invalid decoder type 'h264'"},
        {Media("clip.mp4"), "scodec=mpeg4", "Invalid decoder type 'mpeg4'"},
    };
    // Each case must return no task, give exactly the expected text and leave the task list empty.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File + " " + c.ExtOptions);
        EXPECT_EQ(Add(c.File, c.ExtOptions), nullptr);
        EXPECT_EQ(Engine.LastError(), c.Expected);
        EXPECT_EQ(Engine.Tasks().Count(), 0);
    }
}

TEST_F(InputOpenTest, NegativeVerbosityAcceptsAFileWithoutCodecParameters)
{
    test::TTempDir dir;
    std::ofstream(dir.File("notes.dat")) << "Shopping list\nbread\nmilk\n";
    // With v=-1, the same text file that failed above with "could not find codec parameters" opens
    // as a task.
    TFFmpeg* task = Add(dir.File("notes.dat"), "v=-1");
    ASSERT_NE(task, nullptr) << Engine.LastError();
    EXPECT_EQ(task->Options.InputFiles.size(), 1u);
}

TEST_F(InputOpenTest, PerFileOptionsAreResetAfterEachOpen)
{
    // This task is used outside the engine, and Reset comes before any option is applied.
    TFFmpeg task;
    task.Reset();
    task.Options.ApplyOption("f", "mp4");
    task.Options.ApplyOption("vcodec", "mpeg4");
    task.Options.ApplyOption("acodec", "aac");
    task.Options.ApplyOption("re", "");
    // "vc" sets VideoChannel, which the open resets to 0 as checked below.
    task.Options.ApplyOption("vc", "3");
    ASSERT_TRUE(task.OpenInput(Media("clip.mp4"))) << task.ErrorText;
    EXPECT_EQ(task.Options.InputFormat, nullptr);
    EXPECT_EQ(task.Options.OutputFormat, nullptr);
    EXPECT_EQ(task.Options.VideoCodecName, "");
    EXPECT_EQ(task.Options.AudioCodecName, "");
    EXPECT_EQ(task.Options.RateEmulation, 0);
    EXPECT_EQ(task.Options.VideoChannel, 0);

    // The second file opens without the first one's forced format or codecs
    // (an mp4 format or an mpeg4 decoder would refuse it) and becomes input 1.
    ASSERT_TRUE(task.OpenInput(Media("tone.m4a"))) << task.ErrorText;
    ASSERT_EQ(task.Options.InputFiles.size(), 2u);
    EXPECT_EQ(task.InputFileNames[1], Media("tone.m4a"));
    // The "re" flag is recorded per input: true for the first file, and false for the second
    // because it was reset after the first open.
    EXPECT_EQ(task.Options.InputRateEmulation, (std::vector<bool> {true, false}));

    // A failure resets the same items and leaves the count alone.
    task.Options.ApplyOption("vcodec", "nosuchcodec");
    task.Options.ApplyOption("f", "avi");
    // The unknown decoder fails the open even though a format was also forced.
    EXPECT_FALSE(task.OpenInput(Media("clip.mp4")));
    EXPECT_EQ(task.ErrorText, "Unknown decoder 'nosuchcodec'");
    EXPECT_EQ(task.Options.VideoCodecName, "");
    EXPECT_EQ(task.Options.InputFormat, nullptr);
    // The failed open adds neither a context nor a name.
    EXPECT_EQ(task.Options.InputFiles.size(), 2u);
    EXPECT_EQ(task.InputFileNames.size(), 2u);
}

TEST_F(InputOpenTest, RealMediaNamesGetPlanarYuvWhenTheDecoderNamesNoPixelFormat)
{
    // The same file under each name: its video codec is unknown, so no
    // decoder names a pixel format.
    struct TCase {
        const char* Name;
        int Expected;
    } cases[] = {
        {"movie.rmvb", AV_PIX_FMT_YUV420P},
        {"clip.rm", AV_PIX_FMT_YUV420P},
        {"CLIP.RMV", AV_PIX_FMT_YUV420P},
        {"clip.r", AV_PIX_FMT_YUV420P},
        {"other.mp4", AV_PIX_FMT_NONE},
        {"clip.rmx", AV_PIX_FMT_NONE},
        {"unknown.avi", AV_PIX_FMT_NONE},
    };
    // Each name is a copy of unknown.avi, which keeps movie.avi's default size of 320 wide.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFFmpeg* task = Add(Media(c.Name));
        ASSERT_NE(task, nullptr) << Engine.LastError();
        EXPECT_EQ(task->Options.PixelFormat, c.Expected);
        // The stream's own codec parameters are rewritten too, not only the option state.
        EXPECT_EQ(task->Options.InputFiles[0]->streams[0]->codecpar->format, c.Expected);
        EXPECT_EQ(task->Options.FrameWidth, 320);
    }
    // A known codec keeps the decoder's own format whatever the name.
    TFFmpeg* task = Add(Media("movie.avi"));
    ASSERT_NE(task, nullptr) << Engine.LastError();
    EXPECT_EQ(task->Options.PixelFormat, AV_PIX_FMT_YUV420P);
}

TEST_F(InputOpenTest, ProgramAndStreamDiscards)
{
    // The file holds one program, number 1. A program other than the one
    // chosen is discarded, and its streams, which the analysis then leaves
    // without parameters, do not replace the option state's values.
    struct TCase {
        std::string Options;
        int32_t ProgramID;
        AVDiscard Program, Video, Audio;
        int Width, SampleRate;
    } cases[] = {
        {"", -1, AVDISCARD_NONE, AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 320, 44100},
        {"", 1, AVDISCARD_NONE, AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 320, 44100},
        {"ar=22050", 7, AVDISCARD_ALL, AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 0, 22050},
        {"vn=1", -1, AVDISCARD_NONE, AVDISCARD_ALL, AVDISCARD_DEFAULT, 320, 44100},
        {"vdt=32", -1, AVDISCARD_NONE, AVDISCARD_NONKEY, AVDISCARD_DEFAULT, 320, 44100},
        {"vn=1\nvdt=32", -1, AVDISCARD_NONE, AVDISCARD_ALL, AVDISCARD_DEFAULT, 320, 44100},
        {"an=1", -1, AVDISCARD_NONE, AVDISCARD_DEFAULT, AVDISCARD_ALL, 320, 44100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options + " programid " + std::to_string(c.ProgramID));
        TInputOptions options;
        options.ExtOptions = c.Options;
        options.ProgramID = c.ProgramID;
        // Each case opens prog.ts again and adds a new task.
        const int32_t index = Engine.AddInput(Media("prog.ts"), &options);
        ASSERT_GE(index, 0) << Engine.LastError();
        TFFmpeg* task = Engine.Tasks().Items(index);
        // With program 7 the only program is discarded, so the width stays 0 and the sample rate
        // comes from ar=22050.
        EXPECT_EQ(task->Options.FrameWidth, c.Width);
        EXPECT_EQ(task->Options.AudioSampleRate, c.SampleRate);
        AVFormatContext* ic = task->Options.InputFiles[0].get();
        // Whatever is chosen, the file still lists its single program, id 1.
        ASSERT_EQ(ic->nb_programs, 1u);
        EXPECT_EQ(ic->programs[0]->id, 1);
        EXPECT_EQ(ic->programs[0]->discard, c.Program);
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            AVStream* st = ic->streams[i];
            // Video streams are checked against Video, and every other stream against Audio.
            EXPECT_EQ(st->discard, st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? c.Video : c.Audio);
        }
    }
}

TEST_F(InputOpenTest, TargetNormFollowsTheOpenedInput)
{
    struct TCase {
        const char* File;
        int Width, Height;
        AVRational Rate;
        const char* Norm;
    } cases[] = {
        {"clip.mp4", 720, 480, {30000, 1001}, "Assuming NTSC for target."},
        {"pal.mp4", 720, 576, {25, 1}, "Assuming PAL for target."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        // The log is cleared so Logged sees only this case's norm message.
        Log.clear();
        TFFmpeg* task = Add(Media(c.File));
        ASSERT_NE(task, nullptr) << Engine.LastError();
        // The "dvd" target applied after the open picks NTSC or PAL from the opened input and sets
        // the size and rate to match.
        task->Options.ApplyOption("target", "dvd");
        EXPECT_EQ(task->Options.FrameWidth, c.Width);
        EXPECT_EQ(task->Options.FrameHeight, c.Height);
        EXPECT_EQ(task->Options.FrameRate.num, c.Rate.num);
        EXPECT_EQ(task->Options.FrameRate.den, c.Rate.den);
        EXPECT_TRUE(Logged(c.Norm));
    }
}

} // namespace
