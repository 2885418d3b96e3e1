// The log queue: library messages become whole lines per thread and reach
// every live component, reported with the index of the task on that thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "component_fixture.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/library_loader.h"
#include "engine/common/text_format.h"
#include "engine/log/log_queue.h"
#include "support/test_support.h"

using namespace trevalux;
using namespace trevalux::test;

namespace {

const char* DemuxerName(void*)
{
    return "demuxer";
}

AVClass MakeTestClass()
{
    AVClass av_class {};
    av_class.class_name = "TestClass";
    // DemuxerName supplies the item name that appears inside the brackets of the expected prefix.
    av_class.item_name = DemuxerName;
    av_class.version = LIBAVUTIL_VERSION_INT;
    return av_class;
}

// One shared class descriptor, so the address that Prefix prints is fixed for the whole run.
const AVClass kTestClass = MakeTestClass();

// A library object as the log sees it: its class descriptor comes first.
struct TFakeContext {
    // The log reads a class pointer from the start of the object it is given, so this member has
    // to come first.
    const AVClass* Class = &kTestClass;
};

std::string Prefix()
{
    // The expected prefix prints kTestClass's address as upper-case hex, zero-padded to at least 8
    // digits.
    return Fmt("[demuxer @ %08" PRIXPTR "]", reinterpret_cast<uintptr_t>(&kTestClass));
}

// Lets threads take turns in a fixed order.
class TBaton {
public:
    void WaitFor(int ATurn)
    {
        std::unique_lock<std::mutex> guard(Mutex);
        // The predicate wait rides out spurious wakeups and returns at once if the turn has
        // already come.
        Changed.wait(guard, [&] { return Turn == ATurn; });
    }
    void Pass(int ATurn)
    {
        {
            std::lock_guard<std::mutex> guard(Mutex);
            // Turn is changed under the lock so that a waiter cannot check it and then miss the
            // notify.
            Turn = ATurn;
        }
        Changed.notify_all();
    }

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    // Starts at 0, so whoever waits for turn 0 goes first.
    int Turn = 0;
};

std::vector<std::string> Texts(const std::vector<TLogRecord>& ALogs)
{
    std::vector<std::string> texts;
    for (const auto& log : ALogs)
        texts.push_back(log.Text);
    return texts;
}

TEST(LogListTest, EachThreadKeepsOneItemAndClearFreesThemAll)
{
    TLogList list;
    EXPECT_EQ(list.Count(), 0);
    // The first item added is the list's head.
    TLogItem& head = list.FindOrAdd(5);
    head.Text = "five";
    // A second lookup for the same thread returns the same item, keeping its text.
    EXPECT_EQ(&list.FindOrAdd(5), &head);
    TLogItem& seven = list.FindOrAdd(7);
    seven.Text = "seven";
    TLogItem& nine = list.FindOrAdd(9);
    EXPECT_NE(&seven, &head);
    EXPECT_NE(&nine, &seven);
    // Each new item goes in after the head, so the list here runs 5, 9, 7.
    EXPECT_EQ(head.Next.get(), &nine) << "a new item goes right after the head";
    EXPECT_EQ(nine.Next.get(), &seven);
    EXPECT_EQ(list.FindOrAdd(7).Text, "seven");
    EXPECT_EQ(list.Count(), 3);

    // Clear drops the count to zero and resets the head rather than freeing it.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    TLogItem& again = list.FindOrAdd(9);
    EXPECT_EQ(&again, &head) << "after Clear the head is free for any thread";
    EXPECT_EQ(again.Text, "");
    EXPECT_EQ(again.Next, nullptr);
}

class LogListTestWithEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Engine.BindLibraries(CommonFolder(), true)) << Engine.LastError();
        // At llInfo, AV_LOG_INFO messages pass, while AV_LOG_DEBUG and AV_LOG_VERBOSE fall above
        // the threshold.
        Engine.SetLogLevel(llInfo);
        Engine.SetScheduler(&Scheduler);
        Recorder.Attach(Engine);
        // Discards any fragment an earlier test left on this thread, so the first line starts
        // clean.
        ClearLogQueue();
    }

    TRecorder Recorder;
    TManualScheduler Scheduler;
    TFFmpegEngine Engine;
};

TEST_F(LogListTestWithEngine, FragmentsOfOneThreadJoinIntoOneLine)
{
    TFakeContext context;
    // A context at the start of a line adds the bracketed prefix; without a line feed the text is
    // held.
    ff::av_log(&context, AV_LOG_INFO, "opening %s", "x.avi");
    EXPECT_TRUE(Recorder.Logs().empty()) << "no line feed yet";
    ff::av_log(nullptr, AV_LOG_INFO, " done (%d streams)\n", 2);
    // A context in the middle of a line adds no prefix.
    ff::av_log(nullptr, AV_LOG_INFO, "plain ");
    ff::av_log(&context, AV_LOG_INFO, "rest\n");
    ff::av_log(&context, AV_LOG_INFO, "own line\n");

    auto logs = Recorder.Logs();
    EXPECT_EQ(Texts(logs),
        (std::vector<std::string> {
            Prefix() + "opening x.avi done (2 streams)", "plain rest", Prefix() + "own line"}));
    for (const auto& log : logs) {
        // The test thread runs no task, so every line carries -1.
        EXPECT_EQ(log.Index, -1) << "no task runs on this thread";
        EXPECT_EQ(log.Level, llInfo);
    }
}

TEST_F(LogListTestWithEngine, ThreePartsWithTwoLineFeedsGiveTwoLinesAndAWaitingRest)
{
    // One message with two line feeds gives two lines at once, and "thr" waits for the next
    // fragment.
    ff::av_log(nullptr, AV_LOG_INFO, "one\ntwo\nthr");
    EXPECT_EQ(Texts(Recorder.Logs()), (std::vector<std::string> {"one", "two"}));
    ff::av_log(nullptr, AV_LOG_INFO, "ee\n");
    EXPECT_EQ(Texts(Recorder.Logs()), (std::vector<std::string> {"one", "two", "three"}));
}

TEST_F(LogListTestWithEngine, AMessageAboveTheThresholdIsDroppedWithoutTakingTheLock)
{
    // The lock counter shows that dropped messages return before the queue is locked, while a kept
    // line takes the lock exactly once.
    const uint64_t before = LogQueueLockCount();
    ff::av_log(nullptr, AV_LOG_DEBUG, "dropped %s", "detail");
    ff::av_log(nullptr, AV_LOG_VERBOSE, "dropped too\n");
    EXPECT_EQ(LogQueueLockCount(), before);
    EXPECT_TRUE(Recorder.Logs().empty());

    ff::av_log(nullptr, AV_LOG_INFO, "kept\n");
    EXPECT_EQ(LogQueueLockCount(), before + 1);
    // The unterminated "dropped detail" fragment left nothing that could be joined to "kept".
    EXPECT_EQ(Texts(Recorder.Logs()), (std::vector<std::string> {"kept"}))
        << "the dropped fragment left nothing";
}

TEST_F(LogListTestWithEngine, LibraryLevelsArriveAsLogLevels)
{
    // At llAll every library level passes the threshold, so each message in the table arrives.
    Engine.SetLogLevel(llAll);
    const std::pair<int, TLogLevel> cases[]
        = {{AV_LOG_PANIC, llQuiet}, {AV_LOG_FATAL, llQuiet}, {AV_LOG_ERROR, llError},
            {AV_LOG_WARNING, llError}, {AV_LOG_INFO, llInfo}, {AV_LOG_DEBUG, llDebug}, {AV_LOG_TRACE, llAll}};
    for (auto [level, expected] : cases) {
        ff::av_log(nullptr, level, "level %d\n", level);
        auto logs = Recorder.Logs();
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs.back().Level, expected) << "library level " << level;
    }
}

TEST_F(LogListTestWithEngine, FragmentsOfTwoThreadsNeverMix)
{
    // The baton forces the order: first's "first ", second's "second ", first's "thread\n", then
    // second's "thread\n". Each thread still joins only its own fragments.
    TBaton baton;
    std::thread first([&] {
        baton.WaitFor(0);
        ff::av_log(nullptr, AV_LOG_INFO, "first ");
        baton.Pass(1);
        baton.WaitFor(2);
        ff::av_log(nullptr, AV_LOG_INFO, "thread\n");
        baton.Pass(3);
    });
    std::thread second([&] {
        baton.WaitFor(1);
        ff::av_log(nullptr, AV_LOG_INFO, "second ");
        baton.Pass(2);
        baton.WaitFor(3);
        ff::av_log(nullptr, AV_LOG_INFO, "thread\n");
        baton.Pass(4);
    });
    first.join();
    second.join();
    EXPECT_EQ(Texts(Recorder.Logs()), (std::vector<std::string> {"first thread", "second thread"}));
}

TEST_F(LogListTestWithEngine, ManyThreadsLoggingAtOnceKeepTheirLinesWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                ff::av_log(nullptr, AV_LOG_INFO, "thread %d ", t);
                ff::av_log(nullptr, AV_LOG_INFO, "line %d\n", i);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto logs = Recorder.Logs();
    // Four threads with 200 lines each make 800 lines. Lines of different threads may interleave,
    // but each must be whole.
    ASSERT_EQ(logs.size(), static_cast<size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const auto& log : logs) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(log.Text.c_str(), "thread %d line %d", &t, &i), 2) << log.Text;
        ASSERT_TRUE(t >= 0 && t < kThreads) << log.Text;
        EXPECT_EQ(i, next[t]++) << "lines of one thread arrive in order";
        // The exact comparison catches trailing text that sscanf would have ignored.
        EXPECT_EQ(log.Text, Fmt("thread %d line %d", t, i));
    }
}

TEST_F(LogListTestWithEngine, EveryLiveComponentGetsEveryLine)
{
    TRecorder other_recorder;
    {
        TFFmpegEngine other;
        other_recorder.Attach(other);
        // The inner engine gets lines only while it exists; after its destructor, "one" reaches
        // only the fixture's engine.
        ff::av_log(nullptr, AV_LOG_INFO, "both\n");
    }
    ff::av_log(nullptr, AV_LOG_INFO, "one\n");
    EXPECT_EQ(Texts(Recorder.Logs()), (std::vector<std::string> {"both", "one"}));
    EXPECT_EQ(Texts(other_recorder.Logs()), (std::vector<std::string> {"both"}));
}

TEST_F(LogListTestWithEngine, AThrowingHandlerCostsOnlyItsOwnLine)
{
    TRecorder other_recorder;
    {
        // Registered after Engine, so it is the last to get each line.
        TFFmpegEngine throwing;
        throwing.OnLog = [](int32_t, TLogLevel, const std::string&) { throw std::runtime_error("handler"); };
        TFFmpegEngine other;
        other_recorder.Attach(other);
        // The handler's exception must not escape av_log. The second line shows delivery goes on
        // for everyone afterwards.
        EXPECT_NO_THROW(ff::av_log(nullptr, AV_LOG_INFO, "first\n"));
        EXPECT_NO_THROW(ff::av_log(nullptr, AV_LOG_INFO, "second\n"));
        // Leaving the block unregisters both: no delivery may still count
        // as running in the throwing one.
    }
    const std::vector<std::string> both {"first", "second"};
    EXPECT_EQ(Texts(Recorder.Logs()), both);
    EXPECT_EQ(Texts(other_recorder.Logs()), both)
        << "a component after the throwing one still gets every line";
}

TEST_F(LogListTestWithEngine, ALineFromATaskThreadCarriesTheTaskIndex)
{
    const auto body
        = [](TTestTask& ATask) { ff::av_log(nullptr, AV_LOG_INFO, "from run %d\n", ATask.Index.load()); };
    for (int threads : {0, 2}) {
        SCOPED_TRACE(threads);
        // Each round starts from an empty task list and a fresh recorder, so one round's records
        // do not mix with the other's.
        Engine.ClearTasks();
        TRecorder recorder;
        // Attaching replaces the engine's handlers, so the fixture's Recorder gets nothing from
        // this round.
        recorder.Attach(Engine);
        AddTestTask(Engine, recorder)->Body = body;
        AddTestTask(Engine, recorder)->Body = body;
        Engine.StartTasks(threads);
        while (Scheduler.FireNext()) { }
        // With worker threads the runs happen off this thread, so the test waits for the
        // end-of-queue report.
        ASSERT_TRUE(recorder.WaitUntil([&] { return recorder.QueueEnded(); }));
        // On the main thread the first task has ended when the second runs:
        // the line belongs to the one that is running.
        ff::av_log(nullptr, AV_LOG_INFO, "after\n");
        std::vector<std::pair<int32_t, std::string>> lines;
        for (const auto& log : recorder.Logs())
            lines.emplace_back(log.Index, log.Text);
        // With two threads the task lines may arrive in either order. All but the last are sorted,
        // and "after" stays last.
        std::sort(lines.begin(), lines.end() - 1);
        EXPECT_EQ(lines,
            (std::vector<std::pair<int32_t, std::string>> {
                {0, "from run 0"}, {1, "from run 1"}, {-1, "after"}}));
        // The handlers point at the local recorder, which dies at the end of the iteration.
        // Reattaching the fixture's Recorder keeps the engine from calling a destroyed object.
        Recorder.Attach(Engine);
    }
}

TEST_F(LogListTestWithEngine, AQueueStartsWithoutTheFragmentsOfEarlierOnes)
{
    ff::av_log(nullptr, AV_LOG_INFO, "stale");
    // Starting a queue drops the unterminated "stale" fragment; otherwise it would prefix "fresh".
    Engine.StartTasks(0);
    ff::av_log(nullptr, AV_LOG_INFO, "fresh\n");
    EXPECT_EQ(Texts(Recorder.Logs()), (std::vector<std::string> {"fresh"}));
}

TEST_F(LogListTestWithEngine, OverlongTextIsCutWithoutJammingTheThread)
{
    const std::string long_text(3000, 'x');
    // A 3000-character line is cut to kLogTextMax characters.
    ff::av_log(nullptr, AV_LOG_INFO, "%s\n", long_text.c_str());
    // The unterminated long fragment fills the buffer, and "tail" joins it without being kept. The
    // line still ends on its line feed, so "next" arrives on its own.
    ff::av_log(nullptr, AV_LOG_INFO, "%s", long_text.c_str());
    ff::av_log(nullptr, AV_LOG_INFO, "tail\n");
    ff::av_log(nullptr, AV_LOG_INFO, "next\n");
    auto texts = Texts(Recorder.Logs());
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::string(kLogTextMax, 'x'));
    EXPECT_EQ(texts[1], std::string(kLogTextMax, 'x'));
    EXPECT_EQ(texts[2], "next");
}

} // namespace
