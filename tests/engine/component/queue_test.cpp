// The task queue: starting one after another on the main thread or on worker
// threads, termination reports, stop, pause, resume and deletion.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "component_fixture.h"

using namespace trevalux;
using namespace trevalux::test;

namespace {

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scheduler is installed before any StartTasks, so a main-thread queue's one-shots go
        // to Scheduler and run only when a test fires them; the last test shows that without a
        // scheduler the whole queue runs inside StartTasks.
        Engine.SetScheduler(&Scheduler);
        // Attached before any task is added, so the recorder sees every run, terminate, progress
        // and log note from the first task on.
        Recorder.Attach(Engine);
    }

    // Tasks get indexes in the order they are added: AddTasks(3) gives 0, 1 and 2, which appear in
    // the notes as "run 0" to "run 2". An empty ABody leaves each task's default body, and kLoop
    // makes every task loop until it is released.
    std::vector<TTestTask*> AddTasks(int ACount, const std::function<void(TTestTask&)>& ABody = {})
    {
        std::vector<TTestTask*> tasks;
        for (int i = 0; i < ACount; ++i) {
            tasks.push_back(AddTestTask(Engine, Recorder));
            tasks.back()->Body = ABody;
        }
        return tasks;
    }

    bool WaitForNote(const std::string& ANote)
    {
        // Callers assert the result, so a condition that is never met stops the test instead of
        // letting it read half-updated state.
        return Recorder.WaitUntil([&] { return Recorder.HasNote(ANote); });
    }
    bool WaitForEnd()
    {
        return Recorder.WaitUntil([&] { return Recorder.QueueEnded(); });
    }

    // Every task of 0..ACount-1 reported exactly once, then the end of the
    // queue exactly once, as the last report.
    void ExpectOneReportPerTaskThenEnd(int ACount)
    {
        auto reports = Recorder.Terminates();
        // The count is one more than the number of tasks: with ACount 3 the recorder must hold 4
        // reports, three task reports and the queue's end with index -1.
        ASSERT_EQ(reports.size(), static_cast<size_t>(ACount) + 1);
        // A multiset keeps duplicates, so a task reported twice counts 2 and fails the check below
        // instead of being merged away.
        std::multiset<int32_t> indexes;
        // The condition i + 1 < size stops before the last report, which is the queue's end and
        // not a task.
        for (size_t i = 0; i + 1 < reports.size(); ++i)
            indexes.insert(reports[i].Index);
        for (int i = 0; i < ACount; ++i)
            EXPECT_EQ(indexes.count(i), 1u) << "task " << i;
        const TTerminateRecord& end = reports.back();
        EXPECT_EQ(end.Index, -1);
        EXPECT_TRUE(end.Finished);
        EXPECT_FALSE(end.Exception);
        EXPECT_EQ(end.Message, "");
    }

    TRecorder Recorder;
    TManualScheduler Scheduler;
    // Members are destroyed in reverse order of declaration, which is what puts the engine first.
    TFFmpegEngine Engine; // last, so it is gone before what its events reach
};

// A task whose body loops keeps running until the test calls Release on it, so tests control
// exactly when each worker ends.
const auto kLoop = [](TTestTask& ATask) { ATask.Loop(); };

TEST_F(QueueTest, MainThreadRunsTasksOneAfterAnotherEachAfterAOneShot)
{
    auto tasks = AddTasks(3);
    // ThreadCount 0 selects the main-thread queue: StartTasks only schedules a one-shot and
    // returns, as the empty notes show.
    Engine.StartTasks(0);
    EXPECT_TRUE(Recorder.Notes().empty()) << "nothing runs before the one-shot";

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Scheduler.Count(), 1u);
        // Each task's start is a fresh one-shot of 100, queued only after the previous task has
        // terminated, so exactly one is pending at a time.
        EXPECT_EQ(Scheduler.NextDelay(), 100);
        ASSERT_TRUE(Scheduler.FireNext());
        // The whole conversion ran inside the one-shot, on this thread.
        EXPECT_TRUE(tasks[i]->Terminated);
        EXPECT_EQ(tasks[i]->RanOn, CurrentThreadID());
        EXPECT_EQ(tasks[i]->ThreadID, CurrentThreadID());
        if (i + 1 < 3) {
            // One one-shot runs exactly one task; the next task has not run yet.
            EXPECT_EQ(tasks[i + 1]->Runs, 0);
        }
    }
    EXPECT_EQ(Scheduler.Count(), 0u);
    EXPECT_EQ(Recorder.Notes(),
        (std::vector<std::string> {
            "run 0", "terminate 0", "run 1", "terminate 1", "run 2", "terminate 2", "terminate -1"}));
    for (const auto& report : Recorder.Terminates()) {
        EXPECT_TRUE(report.Finished);
        EXPECT_FALSE(report.Exception);
        EXPECT_EQ(report.Message, "");
    }
}

TEST_F(QueueTest, WorkersStartTwoAndTheThirdWhenOneEnds)
{
    auto tasks = AddTasks(3, kLoop);
    // With two workers, tasks 0 and 1 start at once and task 2 waits for a slot. The worker path
    // queues no one-shot, so Scheduler stays empty.
    Engine.StartTasks(2);
    ASSERT_TRUE(Recorder.WaitUntil([&] { return Recorder.HasNote("run 0") && Recorder.HasNote("run 1"); }));
    EXPECT_FALSE(tasks[2]->Running);
    EXPECT_EQ(tasks[2]->Runs, 0);
    // ThreadID 0 means no thread has been given to the task yet.
    EXPECT_EQ(tasks[2]->ThreadID, 0u);
    EXPECT_EQ(Scheduler.Count(), 0u);

    tasks[1]->Release();
    ASSERT_TRUE(WaitForNote("run 2"));
    // The slot is freed by the termination: task 1's terminate note comes before task 2's run
    // note.
    EXPECT_LT(Recorder.NotePos("terminate 1"), Recorder.NotePos("run 2"));
    EXPECT_FALSE(Recorder.HasNote("terminate 0"));

    tasks[0]->Release();
    tasks[2]->Release();
    ASSERT_TRUE(WaitForEnd());
    ExpectOneReportPerTaskThenEnd(3);

    std::set<uint32_t> threads;
    for (TTestTask* task : tasks) {
        EXPECT_TRUE(task->Finished);
        // RanOn is taken by the body on the thread that runs it, so equal values show that
        // ThreadID was set before that thread began.
        EXPECT_EQ(task->RanOn, task->ThreadID) << "ThreadID is set before the thread runs";
        EXPECT_NE(task->ThreadID, CurrentThreadID());
        threads.insert(task->ThreadID);
    }
    // Three distinct identifiers: each task ran on a thread of its own, never on the test's
    // thread.
    EXPECT_EQ(threads.size(), 3u);
    for (const auto& report : Recorder.Terminates()) {
        if (report.Index >= 0) {
            EXPECT_EQ(report.ThreadID, tasks[report.Index]->ThreadID) << "reported on the task's own thread";
        }
    }
}

// A caller that prepares tasks as slots free up appends them to a running
// queue: they start while fewer than ThreadCount run, and the queue ends once
// after all of them.
TEST_F(QueueTest, TasksAddedToARunningQueueStartAsSlotsFree)
{
    // One task with two slots leaves one slot free for the task added next.
    auto tasks = AddTasks(1, kLoop);
    Engine.StartTasks(2);
    ASSERT_TRUE(WaitForNote("run 0"));

    tasks.push_back(AddTestTask(Engine, Recorder));
    tasks.back()->Body = kLoop;
    // StartAddedTasks starts appended tasks only while fewer than ThreadCount (here 2) are
    // running.
    Engine.StartAddedTasks();
    ASSERT_TRUE(WaitForNote("run 1")) << "a free slot starts the added task at once";

    tasks.push_back(AddTestTask(Engine, Recorder));
    tasks.back()->Body = kLoop;
    Engine.StartAddedTasks();
    // Both slots are taken, so the third task waits until a running one terminates.
    EXPECT_FALSE(tasks[2]->Running) << "two run already";
    tasks[0]->Release();
    ASSERT_TRUE(WaitForNote("run 2"));
    EXPECT_LT(Recorder.NotePos("terminate 0"), Recorder.NotePos("run 2"));
    // The queue does not end while an appended task is still running.
    EXPECT_FALSE(Recorder.QueueEnded());

    tasks[1]->Release();
    tasks[2]->Release();
    ASSERT_TRUE(WaitForEnd());
    ExpectOneReportPerTaskThenEnd(3);
}

TEST_F(QueueTest, AddedTasksStartNothingAfterStopAllOrInAMainThreadQueue)
{
    auto tasks = AddTasks(1, kLoop);
    Engine.StartTasks(2);
    ASSERT_TRUE(WaitForNote("run 0"));
    // After StopAll and the queue's end, an added task is kept in the list (count 2) but never
    // started.
    Engine.StopAll();
    ASSERT_TRUE(WaitForEnd());
    AddTestTask(Engine, Recorder);
    Engine.StartAddedTasks();
    EXPECT_EQ(Engine.Tasks().Count(), 2);
    EXPECT_FALSE(Recorder.HasNote("run 1"));

    Engine.ClearTasks();
    AddTasks(1);
    // In a main-thread queue, StartAddedTasks adds no one-shot of its own.
    Engine.StartTasks(0);
    AddTestTask(Engine, Recorder);
    Engine.StartAddedTasks();
    EXPECT_EQ(Scheduler.Count(), 1u) << "only the queue's own one-shot";
}

TEST_F(QueueTest, StopAllEndsTheRunningTaskAndTerminatesTheOthersUnstarted)
{
    auto tasks = AddTasks(3, kLoop);
    // With a single worker, task 0 runs while tasks 1 and 2 wait.
    Engine.StartTasks(1);
    ASSERT_TRUE(WaitForNote("run 0"));

    Engine.StopAll();
    ASSERT_TRUE(WaitForEnd());
    ExpectOneReportPerTaskThenEnd(3);
    for (const auto& report : Recorder.Terminates()) {
        if (report.Index < 0)
            continue;
        SCOPED_TRACE(report.Index);
        // Both the running task and the unstarted ones report a stop: not finished, no exception
        // and no message.
        EXPECT_FALSE(report.Finished);
        EXPECT_FALSE(report.Exception);
        EXPECT_EQ(report.Message, "");
        if (report.Index > 0) { // on a terminate thread of its own
            EXPECT_NE(report.ThreadID, CurrentThreadID());
        }
    }
    // The waiting tasks were terminated without ever running.
    EXPECT_EQ(tasks[1]->Runs, 0);
    EXPECT_EQ(tasks[2]->Runs, 0);
    for (TTestTask* task : tasks)
        EXPECT_TRUE(task->Terminated);
}

TEST_F(QueueTest, StopAllBeforeTheOneShotLeavesNothingToRun)
{
    auto tasks = AddTasks(3);
    Engine.StartTasks(0);
    ASSERT_EQ(Scheduler.Count(), 1u);

    // StopAll is called while the queue's one-shot is still pending.
    Engine.StopAll();
    ASSERT_TRUE(WaitForEnd());
    // The stale one-shot still fires; it must start no task and schedule no further one-shot.
    Scheduler.FireNext(); // the one-shot of the stopped queue
    for (TTestTask* task : tasks)
        EXPECT_EQ(task->Runs, 0);
    EXPECT_EQ(Scheduler.Count(), 0u);
    ExpectOneReportPerTaskThenEnd(3);
}

TEST_F(QueueTest, AOneShotOfAnEarlierQueueStartsNothing)
{
    AddTasks(1);
    Engine.StartTasks(0);
    // ClearTasks drops the first queue's task but not its pending one-shot, so two one-shots wait
    // in the scheduler.
    Engine.ClearTasks();
    auto fresh = AddTasks(1);
    Engine.StartTasks(0);
    ASSERT_EQ(Scheduler.Count(), 2u);

    // The older queue's one-shot fires first and must leave the fresh task alone.
    Scheduler.FireNext();
    EXPECT_EQ(fresh[0]->Runs, 0);
    Scheduler.FireNext();
    // Only the fresh queue's own one-shot runs its task, giving the reports of a single task and
    // one queue end.
    EXPECT_EQ(fresh[0]->Runs, 1);
    ExpectOneReportPerTaskThenEnd(1);
}

TEST_F(QueueTest, AFailedStartDoesNotCostAnotherTaskItsTurn)
{
    // The first start fails at once, inside StartTasks; its termination
    // starts the next task while StartTasks is still starting the first ones.
    AddTestTask(Engine, Recorder, true, false);
    // The first task has input files but no output file, so its start fails. The two tasks after
    // it are runnable.
    auto runnable = AddTasks(2);
    Engine.StartTasks(2);
    ASSERT_TRUE(WaitForEnd());
    // Three task reports plus the end: the failed start still let each runnable task run once.
    ExpectOneReportPerTaskThenEnd(3);
    EXPECT_EQ(runnable[0]->Runs, 1);
    EXPECT_EQ(runnable[1]->Runs, 1);
}

// One start check: whether the task has input files and output files, the thread count, and the
// failure text expected.
struct TStartCheckCase {
    bool Input;
    bool Output;
    int ThreadCount;
    const char* Message;
};

TEST_F(QueueTest, AStartedTaskWithoutFilesReportsOnceAndDoesNotRun)
{
    // With neither file, the expected text is the output one, for both thread counts.
    const TStartCheckCase cases[] = {
        {true, false, 0, "Must supply at least one output file"},
        {false, true, 0, "Must supply at least one input file"},
        {false, false, 0, "Must supply at least one output file"},
        {true, false, 1, "Must supply at least one output file"},
        {false, true, 1, "Must supply at least one input file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Message) + " threads " + std::to_string(c.ThreadCount));
        // Each case builds its own recorder, scheduler and engine in the fixture's order, so
        // reports never mix and the engine is destroyed first.
        TRecorder recorder;
        TManualScheduler scheduler;
        TFFmpegEngine engine;
        engine.SetScheduler(&scheduler);
        recorder.Attach(engine);
        TTestTask* task = AddTestTask(engine, recorder, c.Input, c.Output);

        engine.StartTasks(c.ThreadCount);
        // This covers a ThreadCount of 0. With 1, the worker path schedules nothing, as the worker
        // tests show.
        scheduler.FireNext();
        ASSERT_TRUE(recorder.WaitUntil([&] { return recorder.QueueEnded(); }));

        EXPECT_EQ(task->Runs, 0);
        EXPECT_TRUE(task->Terminated);
        EXPECT_FALSE(task->Running);
        auto reports = recorder.Terminates();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].Index, 0);
        EXPECT_FALSE(reports[0].Finished);
        EXPECT_TRUE(reports[0].Exception);
        EXPECT_EQ(reports[0].Message, c.Message);
        EXPECT_EQ(reports[1].Index, -1);
        auto logs = recorder.Logs();
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].Index, 0);
        // The failure is logged exactly once at llQuiet, with the same text as the termination
        // report.
        EXPECT_EQ(logs[0].Level, llQuiet);
        EXPECT_EQ(logs[0].Text, c.Message);
    }
}

TEST_F(QueueTest, DeleteTaskRenumbersTheTasksAfterIt)
{
    auto tasks = AddTasks(3);
    // Deleting index 0 shifts the later tasks down and rewrites their Index fields.
    Engine.DeleteTask(0);
    ASSERT_EQ(Engine.Tasks().Count(), 2);
    EXPECT_EQ(Engine.Tasks()[0], tasks[1]);
    EXPECT_EQ(Engine.Tasks()[1], tasks[2]);
    EXPECT_EQ(tasks[1]->Index, 0);
    EXPECT_EQ(tasks[2]->Index, 1);
    // Only indexes 0 and 1 remain, so 2 is out of range, and -1 is rejected by Items just the
    // same.
    EXPECT_THROW(Engine.DeleteTask(2), std::out_of_range);
    EXPECT_THROW(Engine.Tasks().Items(-1), std::out_of_range);
}

TEST_F(QueueTest, DeletingARunningTaskWaitsUntilItHasEnded)
{
    auto tasks = AddTasks(2, kLoop);
    Engine.StartTasks(1);
    ASSERT_TRUE(WaitForNote("run 0"));

    // DeleteTask on a running task returns only after that task's termination was reported; the
    // note is checked at once, without waiting.
    Engine.DeleteTask(0);
    // Its termination was reported before the task went away, and started
    // the next task.
    EXPECT_TRUE(Recorder.HasNote("terminate 0"));
    ASSERT_EQ(Engine.Tasks().Count(), 1);
    EXPECT_EQ(tasks[1]->Index, 0);
    // The freed slot starts task 1 on its own worker, so the test waits for its run.
    ASSERT_TRUE(Recorder.WaitUntil([&] { return tasks[1]->Runs == 1; }));

    tasks[1]->Release();
    ASSERT_TRUE(WaitForEnd());
    auto reports = Recorder.Terminates();
    ASSERT_EQ(reports.size(), 3u);
    // The deleted task was stopped, not finished; task 1 finished after its release.
    EXPECT_FALSE(reports[0].Finished);
    EXPECT_TRUE(reports[1].Finished);
    EXPECT_EQ(reports[2].Index, -1);
}

TEST_F(QueueTest, PauseHoldsAWorkerAtItsSafePointUntilResume)
{
    auto tasks = AddTasks(1, kLoop);
    Engine.StartTasks(1);
    // At least one iteration must have passed so the loop is known to be running before the pause.
    ASSERT_TRUE(Recorder.WaitUntil([&] { return tasks[0]->Iterations > 0; }));

    Engine.PauseAll();
    // Paused() turns true at once, before the worker reaches its pause point.
    EXPECT_TRUE(tasks[0]->Paused());
    ASSERT_TRUE(Recorder.WaitUntil([&] { return tasks[0]->HeldAtPausePoint(); }));
    const int iterations = tasks[0]->Iterations;
    const size_t notes = Recorder.Notes().size();
    // While the worker is held, the loop cannot see the release, so it keeps running with an
    // unchanged iteration count.
    tasks[0]->Release(); // would end the loop, were it not held
    EXPECT_TRUE(tasks[0]->Running);
    EXPECT_EQ(tasks[0]->Iterations, iterations);

    // The note is made before ResumeAll. The entry right after the snapshot must be "resume",
    // which proves the task recorded nothing while held.
    Recorder.Note("resume");
    Engine.ResumeAll();
    ASSERT_TRUE(WaitForEnd());
    auto all = Recorder.Notes();
    EXPECT_EQ(all[notes], "resume") << "no progress while paused";
    EXPECT_FALSE(tasks[0]->Paused());
    EXPECT_TRUE(tasks[0]->Finished);
}

TEST_F(QueueTest, StopAllEndsAPausedTask)
{
    auto tasks = AddTasks(1, kLoop);
    Engine.StartTasks(1);
    ASSERT_TRUE(Recorder.WaitUntil([&] { return tasks[0]->Iterations > 0; }));
    Engine.PauseAll();
    ASSERT_TRUE(Recorder.WaitUntil([&] { return tasks[0]->HeldAtPausePoint(); }));

    // A task held at its pause point still ends on StopAll, reporting a stop (not finished, no
    // exception), followed by the queue end.
    Engine.StopAll();
    ASSERT_TRUE(WaitForEnd());
    auto reports = Recorder.Terminates();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[0].Finished);
    EXPECT_FALSE(reports[0].Exception);
}

TEST_F(QueueTest, ATaskOnTheMainThreadIsNotPaused)
{
    auto tasks = AddTasks(1, [this](TTestTask& ATask) {
        Engine.PauseAll();
        // PauseAll called from a main-thread task's own body does not mark that task as paused.
        Recorder.Note(ATask.Paused() ? "paused" : "not paused");
        ATask.PausePoint(); // returns at once
    });
    Engine.StartTasks(0);
    Scheduler.FireNext();
    EXPECT_TRUE(Recorder.HasNote("not paused"));
    EXPECT_TRUE(tasks[0]->Finished);
    EXPECT_TRUE(Recorder.QueueEnded());
}

TEST_F(QueueTest, ProgressArrivesWithTheTaskIndex)
{
    auto tasks = AddTasks(2, kLoop);
    Engine.StartTasks(2);
    // Each worker's progress note carries its own task index, so two tasks running side by side
    // are told apart.
    ASSERT_TRUE(Recorder.WaitUntil(
        [&] { return Recorder.HasNote("progress 0 1") && Recorder.HasNote("progress 1 1"); }));
    tasks[0]->Release();
    tasks[1]->Release();
    ASSERT_TRUE(WaitForEnd());
}

TEST_F(QueueTest, DestroyingTheEngineStopsAndWaitsForItsWorkers)
{
    // The recorder is declared outside the block so it outlives the engine and can still be read
    // after the engine is destroyed.
    TRecorder recorder;
    {
        // No scheduler is set: only workers are used here.
        TFFmpegEngine engine;
        recorder.Attach(engine);
        AddTestTask(engine, recorder)->Body = kLoop;
        AddTestTask(engine, recorder)->Body = kLoop;
        engine.StartTasks(2);
        ASSERT_TRUE(
            recorder.WaitUntil([&] { return recorder.HasNote("run 0") && recorder.HasNote("run 1"); }));
    }
    // Both ended, and reported, before the engine was gone.
    EXPECT_TRUE(recorder.HasNote("terminate 0"));
    EXPECT_TRUE(recorder.HasNote("terminate 1"));
}

TEST_F(QueueTest, WithoutASchedulerTheMainThreadQueueRunsBeforeStartTasksReturns)
{
    // This engine gets no scheduler at all.
    TRecorder recorder;
    TFFmpegEngine engine;
    recorder.Attach(engine);
    for (int i = 0; i < 3; ++i)
        AddTestTask(engine, recorder);
    // Without a scheduler, StartTasks(0) runs every task in order, plus the queue end, before it
    // returns.
    engine.StartTasks(0);
    EXPECT_EQ(recorder.Notes(),
        (std::vector<std::string> {
            "run 0", "terminate 0", "run 1", "terminate 1", "run 2", "terminate 2", "terminate -1"}));
}

} // namespace
