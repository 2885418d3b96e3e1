// Tasks hooking at the same time on worker threads: two with the same
// plug-in library (each with its own context) and one with the bitmap hook.
// Run under ThreadSanitizer too (make test-tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>

#include "engine/hooks/bitmap.h"
#include "hooks_fixture.h"

namespace trevalux::test {
namespace {

// Reuses THooksFixture unchanged, so every task here runs with the libraries bound in its SetUp
// and with log lines gathered into AllLines.
class HookThreadsTest : public THooksFixture { };

TEST_F(HookThreadsTest, TasksHookAtOnceEachWithItsOwnState)
{
    // At 25 pictures a second, 0.8 s gives 20 pictures per task, which is where the bitmap count
    // of 20 checked below comes from.
    const std::string input = GreyClip("grey.avi", 0.8);
    struct Task {
        std::string VHook; // empty: the bitmap hook
        double Luma; // of every output picture
    };
    // The first two tasks load the same plug-in file with different -y values; if they shared one
    // context, both outputs would carry the same luma.
    const Task tasks[] = {
        {TestPlugin("paint") + " -y 200", 200},
        {TestPlugin("paint") + " -y 60", 60},
        {"", 235},
    };
    // Clearing first makes AddInput hand out indices 0, 1 and 2, which the loop asserts and which
    // later select tasks[i] for each output.
    Engine.ClearTasks();
    for (int i = 0; i < 3; ++i) {
        TInputOptions in;
        TOutputOptions out = FineMpeg4();
        if (tasks[i].VHook.empty())
            out.CustomHook = true;
        else
            out.ExtOptions += "\nvhook=" + tasks[i].VHook;
        ASSERT_EQ(Engine.AddInput(input, &in), i) << Engine.LastError();
        ASSERT_TRUE(Engine.SetOutput(i, Dir.File("out" + std::to_string(i) + ".avi"), &out))
            << Engine.LastError();
    }

    // Atomic because OnCustomHook is called from worker threads.
    std::atomic<int> bitmaps {0};
    Engine.OnCustomHook = [&](int32_t, TBitmap* ABitmap, int32_t, int64_t, bool&, bool&) {
        ++bitmaps;
        for (int y = 0; y < ABitmap->Height(); ++y)
            std::memset(ABitmap->ScanLine(y), 255, static_cast<size_t>(ABitmap->Width()) * 3);
    };
    std::mutex mutex;
    std::condition_variable ended;
    int finished = 0;
    bool queue_ended = false;
    // The test counts a call with a non-negative index as one task ending, and a call with a
    // negative index as the whole queue ending; the mutex guards both counters against the worker
    // threads.
    Engine.OnTerminate = [&](int32_t AIndex, bool AFinished, bool, const std::string&) {
        std::lock_guard<std::mutex> guard(mutex);
        finished += AIndex >= 0 && AFinished;
        queue_ended = queue_ended || AIndex < 0;
        ended.notify_all();
    };
    Engine.StartTasks(3);
    {
        std::unique_lock<std::mutex> guard(mutex);
        // The block releases the lock before the checks; on a five-minute timeout the ASSERT
        // returns early.
        ASSERT_TRUE(ended.wait_for(guard, std::chrono::minutes(5), [&] { return queue_ended; }));
    }
    EXPECT_EQ(finished, 3);
    // Only the bitmap task calls OnCustomHook, once per picture: 0.8 s × 25 = 20.
    EXPECT_EQ(bitmaps.load(), 20);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (double luma : LumaOfEveryPicture(Dir.File("out" + std::to_string(i) + ".avi"), {}))
            EXPECT_NEAR(luma, tasks[i].Luma, 3);
    }
    // Resets the handlers, since they capture locals of this test.
    Engine.ClearTasks();
    Engine.OnCustomHook = nullptr;
    Engine.OnTerminate = nullptr;
}

} // namespace
} // namespace trevalux::test
