// The component's properties and its guarded operations, the media error
// texts and the file size helper.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "component_fixture.h"
#include "engine/av/ffmpeg.h"
#include "engine/binding/library_loader.h"
#include "engine/common/file_size.h"
#include "engine/common/media_error.h"
#include "support/test_support.h"
#include "testmedia.h"

using namespace trevalux;
using namespace trevalux::test;

namespace {

TEST(ComponentTest, PropertiesStartAtTheirDefaults)
{
    TFFmpegEngine engine;
    EXPECT_EQ(engine.LogLevel(), llInfo);
    EXPECT_EQ(engine.ProgressInterval(), 500);
    EXPECT_EQ(engine.ThreadPriority(), tpNormal);
    // Version is static, so it is read without an engine instance.
    EXPECT_EQ(TFFmpegEngine::Version(), "2.0b");
    EXPECT_EQ(engine.LastError(), "");
    EXPECT_EQ(engine.Tasks().Count(), 0);
    // About is a plain field that keeps any text it is given.
    engine.About = "anything";
    EXPECT_EQ(engine.About, "anything");
}

TEST(ComponentTest, ProgressIntervalIsAtLeast100)
{
    // Each pair is the value set and the value read back: anything below 100, including 0 and
    // negatives, reads as 100, and values from 100 up are kept.
    const std::pair<int32_t, int32_t> cases[]
        = {{50, 100}, {100, 100}, {101, 101}, {0, 100}, {-7, 100}, {2000, 2000}};
    TFFmpegEngine engine;
    for (auto [set, read] : cases) {
        engine.SetProgressInterval(set);
        EXPECT_EQ(engine.ProgressInterval(), read) << "set " << set;
    }
}

TEST(ComponentTest, ATaskGetsTheIntervalAndLevelWhenItStarts)
{
    TRecorder recorder;
    TManualScheduler scheduler;
    TFFmpegEngine engine;
    engine.SetScheduler(&scheduler);
    TTestTask* task = AddTestTask(engine, recorder);
    // Both are set after the task was added, so the assertions show they are copied at start, not
    // when the task is added.
    engine.SetProgressInterval(101);
    engine.SetLogLevel(llDebug);
    engine.StartTasks(0);
    // With zero threads, the start is one queued one-shot, and firing it runs the queue on the
    // test thread.
    scheduler.FireNext();
    // The task holds the engine's interval times 1000: 101 becomes 101000.
    EXPECT_EQ(task->ProgressInterval, 101000);
    EXPECT_EQ(task->Options.Verbosity, 2);
}

TEST(ComponentTest, MessageLevelsMapOntoLogLevels)
{
    // Task message levels below 0 give llQuiet, 0 gives llError, 1 llInfo, 2 llDebug, and 3 or
    // more llAll.
    const std::pair<int, TLogLevel> cases[]
        = {{-5, llQuiet}, {-1, llQuiet}, {0, llError}, {1, llInfo}, {2, llDebug}, {3, llAll}, {4, llAll}};
    TRecorder recorder;
    TFFmpegEngine engine;
    recorder.Attach(engine);
    TTestTask* task = AddTestTask(engine, recorder);
    for (auto [level, expected] : cases) {
        // Log reports through the engine's OnLog with the task's index, 0 for this first task.
        task->Log(level, "level " + std::to_string(level));
        auto logs = recorder.Logs();
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs.back().Index, 0);
        EXPECT_EQ(logs.back().Level, expected) << "L " << level;
    }
}

TEST(ComponentTest, SettingTheLogLevelSetsTheLibraryThreshold)
{
    BindLibrariesForTests();
    TFFmpegEngine engine;
    for (TLogLevel level : {llQuiet, llError, llInfo, llDebug, llAll}) {
        engine.SetLogLevel(level);
        // The expected threshold takes the enum's integer minus one before EngineToLibraryLevel
        // converts it.
        EXPECT_EQ(LibraryLogThreshold.load(), EngineToLibraryLevel(static_cast<int>(level) - 1));
    }
}

class ComponentTestWithFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before its body runs, with the engine's error printed.
        ASSERT_TRUE(Engine.BindLibraries(CommonFolder(), true)) << Engine.LastError();
        Engine.SetScheduler(&Scheduler);
        Recorder.Attach(Engine);
        testmedia::MediaSpec spec;
        spec.duration = 0.5;
        spec.video.width = 64;
        spec.video.height = 48;
        Input = Dir.File("clip.avi");
        auto result = testmedia::Generate(spec, Input);
        ASSERT_TRUE(result) << result.error;
    }

    // Members are destroyed in reverse order, so Engine goes first. Its handlers, which capture
    // Recorder, and its scheduler pointer never outlive what they point to, and the temporary
    // files outlast both.
    TTempDir Dir;
    std::string Input;
    TRecorder Recorder;
    TManualScheduler Scheduler;
    TFFmpegEngine Engine;
};

TEST_F(ComponentTestWithFile, AddInputMakesAConnectedTaskAndFillsAnEmptyFileName)
{
    TInputOptions options;
    int32_t index = Engine.AddInput(Input, &options);
    ASSERT_EQ(index, 0) << Engine.LastError();
    // Only an empty FileName in the caller's record is filled in; a set one is kept, and null
    // options leave the task's file name empty.
    EXPECT_EQ(options.FileName, Input) << "the caller's record is filled in";
    TFFmpeg* task = Engine.Tasks()[0];
    EXPECT_EQ(task->InputOptions.FileName, Input);
    // A new task takes verbosity 1 from the engine's default level, llInfo.
    EXPECT_EQ(task->Options.Verbosity, 1);
    EXPECT_TRUE(task->LogCallback && task->ProgressCallback && task->TerminateCallback);

    options.FileName = "kept.avi";
    EXPECT_EQ(Engine.AddInput(Input, &options), 1);
    EXPECT_EQ(options.FileName, "kept.avi");
    EXPECT_EQ(Engine.AddInput(Input, nullptr), 2);
    EXPECT_EQ(Engine.Tasks()[2]->InputOptions.FileName, "");
}

TEST_F(ComponentTestWithFile, FailuresEndUpInLastError)
{
    TInputOptions bad_input;
    bad_input.ExtOptions = "threads=2";
    // A rejected ExtOptions entry makes AddInput return -1 with the reason in LastError, and no
    // task is added.
    EXPECT_EQ(Engine.AddInput(Input, &bad_input), -1);
    EXPECT_EQ(Engine.LastError(), "TODO: option - threads");
    EXPECT_EQ(Engine.Tasks().Count(), 0) << "no task is added";

    ASSERT_EQ(Engine.AddInput(Input, nullptr), 0);
    TOutputOptions bad_output;
    bad_output.ExtOptions = "absf=aac_adtstoasc";
    // A rejected output option makes SetOutput return false but keeps the task it was meant for.
    EXPECT_FALSE(Engine.SetOutput(0, Dir.File("out.mp4"), &bad_output));
    EXPECT_EQ(Engine.LastError(), "TODO: option - absf");
    EXPECT_EQ(Engine.Tasks().Count(), 1) << "the task stays";
    // There is only task 0, so index 1 throws instead of being reported through LastError.
    EXPECT_THROW(Engine.SetOutput(1, Dir.File("out.mp4"), nullptr), std::out_of_range);

    // ClearTasks also empties LastError.
    Engine.ClearTasks();
    EXPECT_EQ(Engine.LastError(), "");
    EXPECT_EQ(Engine.Tasks().Count(), 0);
}

TEST_F(ComponentTestWithFile, ATaskWithAnInputButNoOutputDoesNotRun)
{
    ASSERT_EQ(Engine.AddInput(Input, nullptr), 0) << Engine.LastError();
    Engine.StartTasks(0);
    // One fire is enough: with zero threads the whole queue runs inside it.
    ASSERT_TRUE(Scheduler.FireNext());
    auto reports = Recorder.Terminates();
    // The task's failure comes first, then the report with index -1 that ends the queue.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].Index, 0);
    EXPECT_FALSE(reports[0].Finished);
    EXPECT_TRUE(reports[0].Exception);
    EXPECT_EQ(reports[0].Message, "Must supply at least one output file");
    EXPECT_EQ(reports[1].Index, -1);
}

TEST_F(ComponentTestWithFile, ARealRunReleasesItsEncodersWhenItEnds)
{
    ASSERT_EQ(Engine.AddInput(Input, nullptr), 0) << Engine.LastError();
    ASSERT_TRUE(Engine.SetOutput(0, Dir.File("out.avi"), nullptr)) << Engine.LastError();
    TFFmpeg* task = Engine.Tasks()[0];
    // SetOutput has already built the stream setups that the run will consume.
    ASSERT_GT(task->OutputStreamSetups.Count(), 0u);

    Engine.StartTasks(0);
    ASSERT_TRUE(Scheduler.FireNext());
    auto reports = Recorder.Terminates();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].Finished) << reports[0].Message;
    EXPECT_GT(FileSize(Dir.File("out.avi")), 0);
    // Ending the run empties both the stream setups and the output file list.
    EXPECT_EQ(task->OutputStreamSetups.Count(), 0u) << "nothing of the run is kept until the task goes";
    EXPECT_TRUE(task->Options.OutputFiles.empty());
}

TEST(ComponentTest, MediaErrorTextsNameTheFile)
{
    // Several codes share a text; each row is a code and the full text expected for the file
    // "in.avi".
    const std::pair<int, const char*> cases[] = {
        {AVERROR_INVALIDDATA, "in.avi: Unknown format"},
        {AVERROR_DEMUXER_NOT_FOUND, "in.avi: Unknown format"},
        {AVERROR(EILSEQ), "in.avi: Unknown format"},
        {-42, "in.avi: Unknown format"},
        {-33,
            "in.avi: Incorrect image filename syntax.\r\nUse '%d' to specify the image number:\r\n"
            "  for img1.jpg, img2.jpg, ..., use 'img%d.jpg';\r\n"
            "  for img001.jpg, img002.jpg, ..., use 'img%03d.jpg'."},
        {-22, "in.avi: Error while parsing header"},
        {-12, "in.avi: memory allocation error occurred"},
        {-5,
            "in.avi: I/O error occurred\r\nUsually that means that input file is truncated and/or "
            "corrupted."},
        {-2, "in.avi: no such file or directory"},
        {AVERROR(EISDIR), "in.avi: Error while opening file"},
        {-1, "in.avi: Error while opening file"},
        {AVERROR_EOF, "in.avi: Error while opening file"},
    };
    for (auto [code, text] : cases)
        EXPECT_EQ(MediaErrorText("in.avi", code), text) << "code " << code;
    // The file name is copied as it stands, so a "%s" in it is not treated as a format.
    EXPECT_EQ(MediaErrorText("100%s.avi", -2), "100%s.avi: no such file or directory");
}

TEST(ComponentTest, FileSizeOfFilesAndOfWhatIsNoFile)
{
    TTempDir dir;
    // The temporary stream writes five bytes and closes at the end of the statement, so the size
    // is on disk before FileSize reads it.
    std::ofstream(dir.File("five.bin"), std::ios::binary) << "12345";
    std::ofstream(dir.File("empty.bin"), std::ios::binary).close();
    EXPECT_EQ(FileSize(dir.File("five.bin")), 5);
    EXPECT_EQ(FileSize(dir.File("empty.bin")), 0);
    EXPECT_EQ(FileSize(dir.File("missing.bin")), -1);
    // A directory counts as no file, just like a missing path, and gives -1.
    EXPECT_EQ(FileSize(dir.Path().string()), -1);
}

} // namespace
