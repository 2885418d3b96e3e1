/*
 * Tests TAVProbe against small media files that are generated on demand, and covers both opening
 * from a path and opening from bytes held in memory. It checks stream counts and first-stream
 * indices, video and file info (size, frame rate, aspect, rotation, metadata), and the defaults
 * and log lines given when nothing is loaded or a stream is missing. The fixture binds the
 * libraries before each test and generates each named file once per process. TLogCapture swaps the
 * library log callback so a test can check which text the probe wrote at which engine level.
 * Failure cases check the LastError text and that a failed load leaves the probe in the state
 * ExpectClosed checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/av/memory_input.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/library_loader.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/component/ffmpeg_engine.h"
#include "engine/probe/av_probe.h"
#include "engine/probe/probe_input.h"
#include "support/test_support.h"
#include "testmedia.h"

using namespace trevalux;

namespace {

// Library log lines as the engine sees them: engine level and text.
struct TLogLine {
    int Level;
    std::string Text;
};
// A global because the library callback is a plain function with no context pointer of ours;
// TLogCapture clears it when it is constructed, so each capture starts empty.
std::vector<TLogLine> CapturedLog;

// Formats into a fixed 1024-byte buffer, so vsnprintf cuts off longer lines. The library level is
// mapped through LibraryToEngineLevel, so the tests compare against engine levels such as 0 and 1,
// not library levels.
void CaptureCallback(void*, int ALevel, const char* AFormat, va_list AArgs)
{
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, AFormat, AArgs);
    CapturedLog.push_back({LibraryToEngineLevel(ALevel), buf});
}

// Construction installs the callback and destruction puts back the library default. A test that
// returns early on a failed ASSERT therefore still leaves logging as it was.
class TLogCapture {
public:
    TLogCapture()
    {
        CapturedLog.clear();
        ff::av_log_set_callback(CaptureCallback);
    }
    ~TLogCapture() { ff::av_log_set_callback(ff::av_log_default_callback); }
    // The lines the probe wrote (the libraries' own chatter has a context).
    bool Has(int ALevel, const std::string& AText) const
    {
        // The text must match exactly, trailing newline included (e.g. "no video stream.\n"); a
        // prefix or substring does not count.
        for (const TLogLine& line : CapturedLog)
            if (line.Level == ALevel && line.Text == AText)
                return true;
        return false;
    }
};

// Fixtures are written once per process, on first use.
class ProbeTest : public ::testing::Test {
protected:
    // Libraries are bound before every test because UnboundLibrariesAreNamedInLoadOrder unloads
    // them, and an ASSERT failing there returns before its own rebind.
    void SetUp() override { test::BindLibrariesForTests(); }

    // The function-local statics keep one temp dir and a name-to-path map for the whole process,
    // so each name is generated once and later calls return the cached path. A name that matches
    // no branch gets the default spec with only a 3-second duration. If generation fails, the
    // failure is recorded but the path is still cached, so later loads of it fail.
    static std::string Media(const std::string& AName)
    {
        static test::TTempDir dir;
        static std::map<std::string, std::string> made;
        if (auto it = made.find(AName); it != made.end())
            return it->second;
        testmedia::MediaSpec spec;
        spec.duration = 3.0;
        if (AName == "clip.mp4" || AName == "cut.mp4") {
            spec.video.codec = "mpeg4";
            spec.video.width = 640;
            spec.video.height = 360;
            // Given as a rational; the video test checks numerator 30000 and denominator 1001
            // separately.
            spec.video.frame_rate = {30000, 1001};
            spec.audio.codec = "aac";
            spec.metadata = {{"title", "Harbour at dawn"}, {"artist", "Quay Films"}, {"date", "2008-12-01"},
                {"track", "3/12"}, {"genre", "Documentary"}, {"comment", "generated"}};
            // cut.mp4 uses clip.mp4's spec but is truncated before its index; the first test
            // expects "Unknown format" for it.
            spec.truncate_before_index = AName == "cut.mp4";
        } else if (AName == "anamorphic.mp4") {
            spec.duration = 1.0;
            spec.video.codec = "mpeg4";
            spec.video.width = 720;
            spec.video.height = 576;
            // This makes the display aspect (720*64)/(576*45) = 46080/25920 = 16/9, which
            // DisplayAspectUsesTheSampleAspect checks.
            spec.video.sample_aspect = {64, 45};
            spec.has_audio = false;
        } else if (AName == "phone.mp4" || AName == "selfie.mov") {
            // A phone held upright (and a mirrored front camera upside down).
            spec.duration = 0.5;
            spec.video.codec = "mpeg4";
            spec.video.width = 640;
            spec.video.height = 360;
            spec.video.rotation = AName == "phone.mp4" ? 90 : 270;
            spec.video.mirrored = AName == "selfie.mov";
            spec.has_audio = false;
        } else if (AName == "tone.m4a") {
            spec.has_video = false;
            spec.audio.codec = "aac";
        } else if (AName == "raw.m2v") {
            spec.has_audio = false;
            spec.video.codec = "mpeg2video";
        }
        std::string path = dir.File(AName);
        testmedia::Result r = testmedia::Generate(spec, path);
        EXPECT_TRUE(r.ok) << AName << ": " << r.error;
        made[AName] = path;
        return path;
    }

    // A closed probe reports an empty format name and -1 for every count and first-stream index,
    // so "nothing loaded" is told apart from a real count of 0.
    static void ExpectClosed(const TAVProbe& AProbe)
    {
        EXPECT_FALSE(AProbe.Loaded());
        EXPECT_EQ(AProbe.FormatName(), "");
        for (int32_t value : {AProbe.StreamCount(), AProbe.ProgramCount(), AProbe.AudioStreamCount(),
                 AProbe.VideoStreamCount(), AProbe.SubtitleStreamCount(), AProbe.FirstAudioStream(),
                 AProbe.FirstVideoStream(), AProbe.FirstSubtitleStream()})
            EXPECT_EQ(value, -1);
    }
};

// Each case first opens a good file, so the failed load must also close the probe that was already
// open, and must leave the path-prefixed reason in LastError.
TEST_F(ProbeTest, FilesThatCannotBeOpenedGiveTheirTextAndLeaveTheProbeClosed)
{
    test::TTempDir dir;
    std::ofstream(dir.File("notes.txt")) << "Shopping list\nbread\nmilk\n";
    std::ofstream(dir.File("empty.avi")).flush();
    std::filesystem::create_directory(dir.File("folder.mp4"));
    // A demuxer takes ".dat" files on their name but finds no stream in text.
    std::ofstream(dir.File("notes.dat")) << "Shopping list\nbread\nmilk\n";

    struct TCase {
        std::string File;
        // A printf format with one %s, which is filled with the case's path.
        const char* Text;
    } cases[] = {
        {dir.File("missing.mp4"), "%s: no such file or directory"},
        {dir.File("notes.txt"), "%s: Unknown format"},
        {dir.File("empty.avi"), "%s: Unknown format"},
        {Media("cut.mp4"), "%s: Unknown format"},
        {dir.File("folder.mp4"), "%s: Error while opening file"},
        {dir.File("notes.dat"), "%s: could not find codec parameters"},
    };
    TAVProbe probe;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        // The good file is reloaded with a forced format on every pass, so each failing case
        // starts from an open probe.
        ASSERT_TRUE(probe.LoadFile(Media("clip.mp4"), "mp4"));
        EXPECT_FALSE(probe.LoadFile(c.File, ""));
        char expected[1024];
        // For example, "<dir>/missing.mp4" with "%s: no such file or directory" gives
        // "<dir>/missing.mp4: no such file or directory".
        std::snprintf(expected, sizeof expected, c.Text, c.File.c_str());
        EXPECT_EQ(probe.LastError(), expected);
        ExpectClosed(probe);
    }
}

TEST_F(ProbeTest, UnknownForcedFormatFailsBeforeTheFileIsTouched)
{
    TAVProbe probe;
    // The path does not exist, yet the error names the format: the forced format is looked up
    // before any attempt to open the file.
    EXPECT_FALSE(probe.LoadFile("/nonexistent/clip.mp4", "nosuchformat"));
    EXPECT_EQ(probe.LastError(), "Unknown input format: nosuchformat");
    ExpectClosed(probe);
}

TEST_F(ProbeTest, VideoFileStatisticsStreamAndFileInfo)
{
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Media("clip.mp4"), "")) << probe.LastError();
    EXPECT_TRUE(probe.Loaded());
    // No format was forced, so FormatName stays empty even though the file was recognised; with
    // "mp4" forced it returns "mp4".
    EXPECT_EQ(probe.FormatName(), "");
    EXPECT_EQ(probe.StreamCount(), 2);
    EXPECT_EQ(probe.ProgramCount(), 0);
    EXPECT_EQ(probe.VideoStreamCount(), 1);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
    EXPECT_EQ(probe.SubtitleStreamCount(), 0);
    EXPECT_EQ(probe.FirstVideoStream(), 0);
    EXPECT_EQ(probe.FirstAudioStream(), 1);
    EXPECT_EQ(probe.FirstSubtitleStream(), -1);

    TAVVideoStreamInfo video;
    probe.GetVideoStreamInfo(video);
    EXPECT_EQ(video.Width, 640);
    EXPECT_EQ(video.Height, 360);
    EXPECT_EQ(video.FrameRateNum, 30000);
    EXPECT_EQ(video.FrameRateDen, 1001);
    // No sample aspect is set for this file, so the display aspect is simply width over height.
    EXPECT_FLOAT_EQ(video.DisplayAspect, 640.0f / 360.0f);
    EXPECT_STREQ(video.CodecName, "mpeg4");
    EXPECT_EQ(video.PixFmt, AV_PIX_FMT_YUV420P);
    EXPECT_GE(video.StartTime, 0);
    EXPECT_GT(video.Duration, 0);
    EXPECT_GT(video.BitRate, 0);

    TAVVideoStreamInfo by_index;
    // Stream 0 is the video stream here, so asking by index gives the same facts as
    // GetVideoStreamInfo.
    probe.GetStreamInfo(0, by_index);
    EXPECT_EQ(by_index.Width, 640);

    TAVFileInfo file;
    probe.GetFileInfo(file);
    // Duration is in microseconds; dividing by 1e6 gives about the 3 seconds the spec asked for.
    EXPECT_NEAR(file.Duration / 1e6, 3.0, 0.1);
    EXPECT_GE(file.StartTime, 0);
    EXPECT_GT(file.BitRate, 0);
    EXPECT_STREQ(file.Title, "Harbour at dawn");
    EXPECT_STREQ(file.Author, "Quay Films");
    EXPECT_STREQ(file.Genre, "Documentary");
    EXPECT_STREQ(file.Comment, "generated");
    // No album tag was written, so Album comes back as an empty string rather than stale bytes.
    EXPECT_STREQ(file.Album, "");
    EXPECT_EQ(file.Year, 2008);
    // Year comes from the leading number of the date tag, and Track is the part before the slash
    // in "3/12".
    EXPECT_EQ(file.Track, 3);
}

// The fuzz targets probe bytes held in memory; reading them through the I/O
// context, seeks included (an MP4 keeps its index at the end), must find what
// the file gives, and a file that cannot be analysed still fails with a reason.
TEST_F(ProbeTest, BytesInMemoryGiveTheFactsOfTheFile)
{
    // cut.mp4 is included so the failing path is compared as well as the successful ones.
    for (const char* name : {"clip.mp4", "tone.m4a", "raw.m2v", "cut.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = Media(name);
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this a variable definition rather
        // than a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TAVProbe from_file;
        const bool file_loaded = from_file.LoadFile(path, "");

        TMemoryInput input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        TAVProbe from_memory;
        // Loading from memory must succeed or fail exactly as loading from the file did.
        ASSERT_EQ(LoadFileFrom(from_memory, input.Get(), name), file_loaded) << from_memory.LastError();
        if (!file_loaded) {
            EXPECT_FALSE(from_memory.LastError().empty());
            ExpectClosed(from_memory);
            continue;
        }
        EXPECT_EQ(from_memory.StreamCount(), from_file.StreamCount());
        EXPECT_EQ(from_memory.FirstVideoStream(), from_file.FirstVideoStream());
        EXPECT_EQ(from_memory.FirstAudioStream(), from_file.FirstAudioStream());
        TAVVideoStreamInfo a;
        TAVVideoStreamInfo b;
        from_file.GetVideoStreamInfo(a);
        from_memory.GetVideoStreamInfo(b);
        EXPECT_EQ(b.Width, a.Width);
        EXPECT_EQ(b.Duration, a.Duration);
        TAVFileInfo fa;
        TAVFileInfo fb;
        from_file.GetFileInfo(fa);
        from_memory.GetFileInfo(fb);
        EXPECT_EQ(fb.Duration, fa.Duration);
        EXPECT_STREQ(fb.Title, fa.Title);
        from_memory.Close(); // before the bytes' I/O context goes
    }
}

TEST_F(ProbeTest, DisplayAspectUsesTheSampleAspect)
{
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Media("anamorphic.mp4"), "")) << probe.LastError();
    TAVVideoStreamInfo video;
    probe.GetVideoStreamInfo(video);
    EXPECT_EQ(video.Width, 720);
    EXPECT_EQ(video.Height, 576);
    EXPECT_NEAR(video.DisplayAspect, 16.0f / 9.0f, 1e-4);
}

TEST_F(ProbeTest, RotationIsWhatPlayersDoWithTheStoredPicture)
{
    // Rotation and Mirrored say how to turn the picture for display; Width, Height and aspect stay
    // those of the stored frames, even at 90 and 270.
    const struct {
        const char* File;
        int32_t Rotation;
        bool Mirrored;
    } cases[] = {{"clip.mp4", 0, false}, {"phone.mp4", 90, false}, {"selfie.mov", 270, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(Media(c.File), "")) << probe.LastError();
        TAVVideoStreamInfo video;
        probe.GetVideoStreamInfo(video);
        EXPECT_EQ(video.Rotation, c.Rotation);
        EXPECT_EQ(video.Mirrored, c.Mirrored);
        // Size and aspect stay the stored picture's.
        EXPECT_EQ(video.Width, 640);
        EXPECT_EQ(video.Height, 360);
        EXPECT_FLOAT_EQ(video.DisplayAspect, 640.0f / 360.0f);
    }
}

TEST_F(ProbeTest, AudioOnlyFileHasNoVideoStream)
{
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Media("tone.m4a"), "")) << probe.LastError();
    EXPECT_EQ(probe.StreamCount(), 1);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
    EXPECT_EQ(probe.FirstAudioStream(), 0);
    EXPECT_EQ(probe.VideoStreamCount(), 0);
    EXPECT_EQ(probe.FirstVideoStream(), -1);

    // The capture starts after the load, so only the lines from GetVideoStreamInfo are seen.
    TLogCapture log;
    TAVVideoStreamInfo video;
    // The preset 99 shows that the call overwrites every field with -1 rather than leaving it
    // untouched.
    video.Width = 99;
    probe.GetVideoStreamInfo(video);
    // Level 0 is the engine level after mapping; through the component this same line arrives as
    // llError.
    EXPECT_TRUE(log.Has(0, "no video stream.\n"));
    EXPECT_EQ(video.Width, -1);
    EXPECT_EQ(video.Height, -1);
    EXPECT_EQ(video.FrameRateNum, -1);
    EXPECT_FLOAT_EQ(video.DisplayAspect, -1.0f);

    TAVFileInfo file;
    probe.GetFileInfo(file);
    EXPECT_NEAR(file.Duration / 1e6, 3.0, 0.1);
}

TEST_F(ProbeTest, StreamIndexThatIsNotVideoOrOutOfRangeIsLogged)
{
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Media("clip.mp4"), "")) << probe.LastError();
    TLogCapture log;
    TAVVideoStreamInfo info;
    // In clip.mp4 stream 1 is the audio stream, and index 2 is past the two streams.
    probe.GetStreamInfo(1, info);
    EXPECT_TRUE(log.Has(0, "stream #1 is not video stream.\n"));
    EXPECT_EQ(info.Width, -1);
    probe.GetStreamInfo(2, info);
    EXPECT_TRUE(log.Has(0, "stream index #2 is invalid.\n"));
    EXPECT_EQ(info.Width, -1);
    // An invalid index also clears CodecName, not only the numbers.
    EXPECT_EQ(info.CodecName[0], '\0');
}

TEST_F(ProbeTest, RawStreamHasNoDuration)
{
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Media("raw.m2v"), "")) << probe.LastError();
    TAVFileInfo file;
    probe.GetFileInfo(file);
    // A raw elementary stream has no duration, so it reports AV_NOPTS_VALUE, unlike the -1 a
    // closed probe gives.
    EXPECT_EQ(file.Duration, AV_NOPTS_VALUE);
    TAVVideoStreamInfo video;
    probe.GetVideoStreamInfo(video);
    // The raw.m2v spec sets no width, so 320 is the generator's own default.
    EXPECT_EQ(video.Width, 320);
}

TEST_F(ProbeTest, ClosedProbeAnswersDefaultsAndSaysFileNotLoaded)
{
    TAVProbe probe;
    TLogCapture log;
    TAVFileInfo file;
    // Title is preset so the test can see that the closed probe clears it.
    file.Title[0] = 'x';
    probe.GetFileInfo(file);
    // Exactly one line is logged per call on a closed probe; the GetStreamInfo below brings the
    // count to two.
    EXPECT_EQ(CapturedLog.size(), 1u);
    EXPECT_TRUE(log.Has(1, "file not loaded.\n"));
    EXPECT_EQ(file.Duration, -1);
    EXPECT_EQ(file.StartTime, -1);
    EXPECT_EQ(file.BitRate, -1);
    EXPECT_EQ(file.TimeStamp, -1);
    EXPECT_EQ(file.Year, -1);
    EXPECT_EQ(file.Track, -1);
    EXPECT_STREQ(file.Title, "");

    TAVVideoStreamInfo video;
    probe.GetStreamInfo(0, video);
    EXPECT_EQ(CapturedLog.size(), 2u);
    EXPECT_EQ(video.Width, -1);
    ExpectClosed(probe);
}

TEST_F(ProbeTest, ForcedFormatIsKeptUntilCloseAndLastErrorSurvivesSuccess)
{
    TAVProbe probe;
    EXPECT_FALSE(probe.LoadFile("/nonexistent/a.mp4", ""));
    ASSERT_TRUE(probe.LoadFile(Media("clip.mp4"), "mp4")) << probe.LastError();
    EXPECT_EQ(probe.FormatName(), "mp4");
    // A successful load does not clear LastError, and neither does Close.
    EXPECT_EQ(probe.LastError(), "/nonexistent/a.mp4: no such file or directory");
    EXPECT_EQ(probe.VideoStreamCount(), 1);
    probe.Close();
    ExpectClosed(probe);
    EXPECT_EQ(probe.LastError(), "/nonexistent/a.mp4: no such file or directory");
}

TEST_F(ProbeTest, UnboundLibrariesAreNamedInLoadOrder)
{
    // With every binding dropped, each pass expects the error to name the first library still
    // unbound and then binds that one. The order of steps is therefore the order in which the
    // probe checks them.
    UnloadLibraries();
    TAVProbe probe;
    const std::string folder = test::CommonFolder();
    struct TStep {
        TBindingUnit* Next; // bound after the check
        const char* Text;
    } steps[] = {
        {&AVCodecHlpr(), "LibAVCodec not loaded."},
        {&AVFormatHlpr(), "LibAVFormat not loaded."},
        {&AVUtilHlpr(), "LibAVUtil not loaded."},
        {&SwScaleHlpr(), "LibSwScale not loaded."},
    };
    for (const TStep& step : steps) {
        try {
            (void)probe.LoadFile("clip.mp4", "");
            ADD_FAILURE() << "no exception, expected " << step.Text;
        } catch (const FFMpegException& e) {
            EXPECT_STREQ(e.what(), step.Text);
        }
        ASSERT_TRUE(step.Next->Load(folder, true)) << step.Next->ErrorText();
    }
    // libmyutil is not checked.
    EXPECT_NO_THROW(probe.CheckLibraries());
    // The libraries are unloaded and bound again so later tests start from the full binding.
    UnloadLibraries();
    test::BindLibrariesForTests();
}

TEST_F(ProbeTest, ProbeLinesReachTheComponentsLogAtTheirLevels)
{
    TFFmpegEngine engine;
    ASSERT_TRUE(engine.BindLibraries(test::CommonFolder(), true)) << engine.LastError();
    std::vector<std::pair<TLogLevel, std::string>> lines;
    engine.OnLog = [&](int32_t AIndex, TLogLevel ALevel, const std::string& AMsg) {
        // Probe lines are not tied to a task, so they arrive with index -1.
        EXPECT_EQ(AIndex, -1);
        if (AMsg.find(" @ ") == std::string::npos) // not a library object's own line
            lines.emplace_back(ALevel, AMsg);
    };
    TAVProbe& probe = engine.Probe();
    TAVFileInfo file;
    // Asking before any load gives "file not loaded." at llInfo; after the audio-only load, the
    // video request gives "no video stream." at llError. Both reach OnLog without the trailing
    // newline.
    probe.GetFileInfo(file);
    ASSERT_TRUE(probe.LoadFile(Media("tone.m4a"), "")) << probe.LastError();
    TAVVideoStreamInfo video;
    probe.GetVideoStreamInfo(video);
    EXPECT_EQ(lines,
        (std::vector<std::pair<TLogLevel, std::string>> {
            {llInfo, "file not loaded."}, {llError, "no video stream."}}));

    // Below the component's level a line is not reported.
    lines.clear();
    // At llError the llInfo "file not loaded." line falls below the threshold and is dropped.
    engine.SetLogLevel(llError);
    probe.Close();
    probe.GetFileInfo(file);
    EXPECT_TRUE(lines.empty());
}

} // namespace
