// Runs that decode and encode: the loop's frame limits as they apply to
// encoded outputs, the progress of an encoded picture stream, the video
// statistics file, and runs that fail after they have written part of their
// output.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <tuple>

#include "transcode_fixture.h"

namespace trevalux::test {
namespace {

class EncodeRun : public TTranscodeFixture {
protected:
    // MPEG-4 video and AAC audio, shared by several tests below.
    static TOutputOptions Mpeg4Aac()
    {
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "aac";
        return o;
    }
};

TEST_F(EncodeRun, FrameLimitsOfEncodedOutputs)
{
    // 6 s at 25 pictures a second, which gives the 150 pictures expected further down.
    std::string input = Make("clip.mp4", H264Aac(6.0));
    {
        SCOPED_TRACE("vframes 100: 100 pictures");
        TOutputOptions o = Mpeg4Aac();
        o.ExtOptions = "vframes=100";
        TRunRecord run = Convert(input, Dir.File("v100.mp4"), o);
        EXPECT_TRUE(run.Finished) << run.Message;
        auto out = testmedia::Probe(Dir.File("v100.mp4"));
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.Video()->frames, 100);
        ASSERT_FALSE(run.Progress.empty());
        // The last progress report counts exactly the pictures the limit allowed.
        EXPECT_EQ(run.Progress.back().FrameNumber, 100);
        EXPECT_GT(run.Progress.back().Quality, 0.0f) << "an encoder's quantiser is reported";
    }
    {
        SCOPED_TRACE("aframes 10 with encoded audio never stops the loop");
        TOutputOptions o = Mpeg4Aac();
        // The audio keeps all 6 s and the video all 150 pictures, so this limit stops nothing.
        o.ExtOptions = "aframes=10";
        TRunRecord run = Convert(input, Dir.File("a10.mp4"), o);
        EXPECT_TRUE(run.Finished) << run.Message;
        auto out = testmedia::Probe(Dir.File("a10.mp4"));
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_NEAR(out.Audio()->measured_duration, 6.0, 0.1);
        EXPECT_EQ(out.Video()->frames, 150);
    }
}

TEST_F(EncodeRun, VideoStatisticsGetOneLinePerEncodedPicture)
{
    testmedia::MediaSpec spec = H264Aac(1.0);
    spec.has_audio = false;
    std::string input = Make("clip.mp4", spec);
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    // vstats_file is passed through the extra options string.
    o.ExtOptions = "vstats_file=" + Dir.File("stats.log");
    TRunRecord run = Convert(input, Dir.File("stats.mp4"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    std::istringstream lines(ReadWholeFile(Dir.File("stats.log")));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // rfind with position 0 only looks for the text at the start of the line.
        EXPECT_EQ(line.rfind("frame= ", 0), 0u) << line;
        EXPECT_NE(line.find(" type= "), std::string::npos) << line;
    }
    EXPECT_GE(count, 20) << "delayed pictures come out in the flush, which writes no statistics";
    // 1 s at 25 pictures a second gives at most 25 encoded pictures, and so at most 25 lines.
    EXPECT_LE(count, 25);
}

TEST_F(EncodeRun, ARunThatFailsMidwayLeavesNoOutput)
{
    std::string input = Make("clip.mp4", H264Aac(2.0));
    // Kept to prove that the failed run did not alter its input.
    const std::string before = ReadWholeFile(input);
    TOutputOptions o = Mpeg4Aac();
    // The statistics file cannot be created: the run fails at the first
    // encoded picture, after the header and the first packets were written.
    o.ExtOptions = "vstats_file=" + Dir.File("missing-folder/stats.log");
    std::string output = Dir.File("failed.mp4");
    TRunRecord run = Convert(input, output, o);
    EXPECT_FALSE(run.Finished);
    EXPECT_TRUE(run.Exception);
    EXPECT_EQ(run.Message, "fopen fail: " + Dir.File("missing-folder/stats.log"));
    EXPECT_FALSE(std::filesystem::exists(output)) << "a file without its trailer must not look finished";
    EXPECT_EQ(ReadWholeFile(input), before);
}

TEST_F(EncodeRun, ATrailerThatCannotBeWrittenFailsTheRun)
{
    // A full disk: the muxer keeps the whole short output in its buffer, so
    // the first write that fails is the trailer's. The run must not end as
    // finished.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    testmedia::MediaSpec spec = H264Aac(0.5);
    spec.has_video = false;
    std::string input = Make("clip.mp4", spec);
    // FileFormat is needed because /dev/full has no extension to pick a format from.
    for (const char* format : {"wav", "adts"}) {
        SCOPED_TRACE(format);
        TOutputOptions o;
        o.FileFormat = format;
        // Every write to /dev/full fails with ENOSPC, which is what produces the message checked
        // below.
        TRunRecord run = Convert(input, "/dev/full", o);
        EXPECT_FALSE(run.Finished);
        EXPECT_TRUE(run.Exception);
        // The text of the failed call, then the system's words for it.
        EXPECT_EQ(run.Message, "av_write_trailer(): Error while opening file\r\nNo space left on device");
        EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "only regular files are removed";
    }
}

TEST_F(EncodeRun, ADecodingErrorIsLoggedAndTheRunGoesOn)
{
    testmedia::MediaSpec spec = H264Aac(2.0);
    spec.has_audio = false;
    spec.video.codec = "mpeg4";
    spec.video.options.clear();
    // No B-frames, so each stored picture is one video chunk in order, and the eleventh chunk is
    // the eleventh picture.
    spec.video.max_b_frames = 0;
    std::string input = Make("clip.avi", spec);
    // Garble the header of the eleventh picture.
    std::string bytes = ReadWholeFile(input);
    size_t at = 0;
    for (int i = 0; i < 11 && at != std::string::npos; ++i)
        at = bytes.find("00dc", at + 1);
    ASSERT_NE(at, std::string::npos);
    // Skips the chunk's 4-byte id and 4-byte size, then overwrites up to 16 payload bytes without
    // running past the end of the file.
    for (size_t i = at + 8; i < at + 8 + 16 && i < bytes.size(); ++i)
        bytes[i] = '\xff';
    {
        // The inner scope closes the stream, so the garbled file is complete on disk before the
        // conversion reads it.
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    TRunRecord run = Convert(input, Dir.File("repaired.avi"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_TRUE(run.Logged("Error while decoding stream #0.0"));
    auto out = testmedia::Probe(Dir.File("repaired.avi"));
    ASSERT_TRUE(out.ok) << out.error;
    // 2 s at 25 pictures a second is 50; a few lost to the damage are allowed.
    EXPECT_GE(out.Video()->frames, 45);
}

TEST_F(EncodeRun, TwoTasksConvertAtOnceOnWorkerThreads)
{
    std::string input = Make("clip.mp4", H264Aac(2.0));
    Engine.ClearTasks();
    for (const char* name : {"one.mp4", "two.avi"}) {
        TInputOptions in;
        // A negative index means the input was refused; LastError then gives the reason.
        int32_t index = Engine.AddInput(input, &in);
        ASSERT_GE(index, 0) << Engine.LastError();
        TOutputOptions o = Mpeg4Aac();
        ASSERT_TRUE(Engine.SetOutput(index, Dir.File(name), &o)) << Engine.LastError();
    }
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::tuple<int32_t, bool, bool>> ends;
    // Called from the worker threads, so the vector is filled under the mutex, and the waiter is
    // woken after each end.
    Engine.OnTerminate = [&](int32_t AIndex, bool AFinished, bool AException, const std::string&) {
        std::lock_guard<std::mutex> guard(mutex);
        ends.emplace_back(AIndex, AFinished, AException);
        done.notify_all();
    };
    Engine.StartTasks(2);
    {
        std::unique_lock<std::mutex> guard(mutex);
        // Three ends are expected: one for each task, then one with index -1 once all tasks are
        // done. wait_for returns false when two minutes pass first.
        ASSERT_TRUE(done.wait_for(guard, std::chrono::minutes(2), [&] { return ends.size() == 3; }));
    }
    for (const auto& [index, finished, exception] : ends) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(finished);
        EXPECT_FALSE(exception);
    }
    EXPECT_EQ(std::get<0>(ends.back()), -1);
    for (const char* name : {"one.mp4", "two.avi"}) {
        auto out = testmedia::Probe(Dir.File(name));
        ASSERT_TRUE(out.ok) << out.error;
        // 2 s at 25 pictures a second, in both containers.
        EXPECT_EQ(out.Video()->frames, 50);
        EXPECT_NEAR(out.Audio()->measured_duration, 2.0, 0.05);
    }
}

} // namespace
} // namespace trevalux::test
