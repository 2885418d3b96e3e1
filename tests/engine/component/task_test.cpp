// One task's life cycle: how a run's errors are reported, that a task ends
// exactly once, and that an ended task never starts again.
#include <gtest/gtest.h>

#include <stdexcept>

#include "component_fixture.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/component/ffmpeg_thread.h"
#include "support/test_support.h"

using namespace trevalux;
using namespace trevalux::test;

namespace {

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As in the queue tests, the manual scheduler keeps main-thread queues waiting until a
        // test fires them.
        Engine.SetScheduler(&Scheduler);
        Recorder.Attach(Engine);
    }
    // Fires one-shots until none are left. Each one-shot runs one task and queues the next, so the
    // queue runs to its end on this thread.
    void RunOnMainThread()
    {
        Engine.StartTasks(0);
        while (Scheduler.FireNext()) { }
    }

    TRecorder Recorder;
    TManualScheduler Scheduler;
    TFFmpegEngine Engine;
};

TEST_F(TaskTest, AnErrorEndsTheRunAndIsReportedWithItsMessage)
{
    struct TCase {
        const char* Name;
        std::function<void(TTestTask&)> Body;
        std::function<void(TTestTask&)> CloseBody; // where the run's codecs are closed
        const char* Message; // the run's first failure
        bool Finished; // the main loop reached its end
    };
    // Builds a body that throws the given value. A value that is not a standard exception, such as
    // 42 or 7, is reported as "Unknown error".
    const auto fail = [](auto AError) { return [AError](TTestTask&) { throw AError; }; };
    // A close that fails after a clean run still reports Finished true. When both the run and the
    // close fail, the run's message is the one kept.
    const TCase cases[] = {
        {"engine error", fail(FFMpegException("Could not write header for output file #0")), {},
            "Could not write header for output file #0", false},
        {"standard error", fail(std::runtime_error("bad things")), {}, "bad things", false},
        {"no standard error", fail(42), {}, "Unknown error", false},
        {"close fails", {}, fail(7), "Unknown error", true},
        {"close fails after the run", fail(std::runtime_error("run failed")),
            fail(std::runtime_error("close failed")), "run failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The tasks are cleared between cases, so each case's task is index 0.
        Engine.ClearTasks();
        // A fresh recorder per case keeps the report counts per case; the fixture's recorder is
        // attached again at the end.
        TRecorder recorder;
        recorder.Attach(Engine);
        TTestTask* task = AddTestTask(Engine, recorder);
        task->Body = c.Body;
        task->CloseBody = c.CloseBody;

        Engine.StartTasks(0);
        Scheduler.FireNext();

        auto reports = recorder.Terminates();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].Index, 0);
        EXPECT_EQ(reports[0].Finished, c.Finished);
        EXPECT_TRUE(reports[0].Exception);
        EXPECT_EQ(reports[0].Message, c.Message);
        auto logs = recorder.Logs();
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].Level, llQuiet);
        EXPECT_EQ(logs[0].Text, c.Message);
        EXPECT_TRUE(task->Terminated);
        EXPECT_FALSE(task->Running);
        // The file lists are emptied after the run, even when it failed.
        EXPECT_TRUE(task->InputFileNames.empty()) << "resources are released after every run";
        Recorder.Attach(Engine);
    }
}

TEST_F(TaskTest, ATaskBeingFreedNeverStartsAgain)
{
    // A queue may still try to start a task that DeleteTask is freeing.
    TTestTask* task = AddTestTask(Engine, Recorder);
    // Once Shutdown has been called, neither start mode hands out a thread, and Stop creates no
    // termination report.
    task->Shutdown();
    EXPECT_EQ(task->Start(true, tpNormal), nullptr);
    EXPECT_EQ(task->Start(false, tpNormal), nullptr);
    task->Stop();
    EXPECT_FALSE(task->HasThread());
    EXPECT_EQ(task->Runs, 0);
    EXPECT_FALSE(task->Running);
    EXPECT_TRUE(Recorder.Terminates().empty());
}

TEST_F(TaskTest, ARunStoppedFromItsOwnLoopIsNotFinished)
{
    TTestTask* task = AddTestTask(Engine, Recorder);
    task->Body = [](TTestTask& ATask) { ATask.RequestStop(); };
    RunOnMainThread();
    auto reports = Recorder.Terminates();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[0].Finished);
    EXPECT_FALSE(reports[0].Exception);
    EXPECT_EQ(reports[0].Message, "");
}

TEST_F(TaskTest, ATaskEndsExactlyOnce)
{
    TTestTask* task = AddTestTask(Engine, Recorder);
    // Two stops of a task that never ran make one terminate thread.
    task->Stop();
    task->Stop();
    ASSERT_TRUE(Recorder.WaitUntil([&] { return Recorder.QueueEnded(); }));
    // A further DoTerminate adds nothing: the notes still hold a single terminate and a single
    // queue end.
    task->DoTerminate();
    EXPECT_EQ(Recorder.Notes(), (std::vector<std::string> {"terminate 0", "terminate -1"}));

    // An ended task never starts again.
    EXPECT_EQ(task->Start(false, tpNormal), nullptr);
    EXPECT_EQ(task->Start(true, tpNormal), nullptr);
    EXPECT_EQ(task->Runs, 0);
    EXPECT_FALSE(task->Running);
}

TEST_F(TaskTest, StartHandsBackASuspendedThreadThatKnowsItsIdentifier)
{
    TTestTask* task = AddTestTask(Engine, Recorder);
    // Start(true, ...) hands back a suspended thread. The task already counts as running, so a
    // second Start returns nullptr.
    TFFmpegThread* thread = task->Start(true, tpLowest);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(task->Running);
    EXPECT_TRUE(task->HasThread());
    EXPECT_EQ(task->Runs, 0) << "created suspended";
    const uint32_t id = thread->ThreadID();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(task->Start(true, tpNormal), nullptr) << "already running";
    // ThreadID is set from the thread before Resume, matching the queue, whose tasks know their
    // ThreadID before their thread runs.
    task->ThreadID = id;
    thread->Resume();
    ASSERT_TRUE(Recorder.WaitUntil([&] { return task->Terminated.load(); }));
    task->Shutdown(); // the thread has let go of the task
    EXPECT_EQ(task->RanOn, id);
    EXPECT_FALSE(task->HasThread());
}

TEST_F(TaskTest, ResetClearsTheLifeCycle)
{
    BindLibrariesForTests();
    TTestTask* task = AddTestTask(Engine, Recorder);
    task->Stop();
    ASSERT_TRUE(Recorder.WaitUntil([&] { return Recorder.QueueEnded(); }));
    // These fields are set after the end so that Reset can be seen clearing them.
    task->ExceptionRaised = true;
    task->TerminateMessage = "old";

    task->Reset();
    EXPECT_FALSE(task->Terminated);
    EXPECT_FALSE(task->Running);
    EXPECT_FALSE(task->StopRequested);
    EXPECT_FALSE(task->Finished);
    EXPECT_FALSE(task->ExceptionRaised);
    EXPECT_EQ(task->TerminateMessage, "");
    // After Reset, RecordingTimeMs is back to -1 and the output list is empty.
    EXPECT_EQ(task->Options.RecordingTimeMs, -1);
    EXPECT_TRUE(task->OutputFileNames.empty());
}

} // namespace
