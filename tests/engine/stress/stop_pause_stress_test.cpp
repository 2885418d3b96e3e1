// Start, pause, resume and stop, over and over, on two worker threads with
// real (very short) conversions: the life cycle must never deadlock, every
// task reports its end exactly once, each queue its end (-1) exactly once and
// last, and no task thread outlives the tasks.
//
// TRX_STRESS_CYCLES sets the number of cycles (1000 by default; sanitizer
// builds may take fewer). A cycle that does not end within a generous
// watchdog ends the whole program with a message naming the cycle: a
// deadlock must fail the test, not hang the suite.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/transcode/transcode_fixture.h"

namespace trevalux::test {
namespace {

constexpr auto kWatchdog = std::chrono::minutes(2);

int StressCycles()
{
    const char* text = std::getenv("TRX_STRESS_CYCLES");
    const int cycles = text ? std::atoi(text) : 0;
    return cycles > 0 ? cycles : 1000;
}

// The threads of this process.
int ThreadCount()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// What one queue reported, in order.
class TQueueEnds {
public:
    void Add(int32_t AIndex)
    {
        {
            std::lock_guard<std::mutex> guard(Mutex);
            Ends.push_back(AIndex);
        }
        Changed.notify_all();
    }
    // Waits until ACount ends have come; ends the program when they never do.
    void WaitFor(size_t ACount, int ACycle, const char* AWhat)
    {
        std::unique_lock<std::mutex> guard(Mutex);
        if (!Changed.wait_for(guard, kWatchdog, [&] { return Ends.size() >= ACount; })) {
            std::fprintf(
                stderr, "cycle %d (%s): the queue did not end; the life cycle is stuck\n", ACycle, AWhat);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    std::vector<int32_t> Take()
    {
        std::lock_guard<std::mutex> guard(Mutex);
        return std::exchange(Ends, {});
    }

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<int32_t> Ends;
};

class StopPauseStress : public TTranscodeFixture { };

TEST_F(StopPauseStress, EveryTaskAndEveryQueueEndsOnceWhateverTheOrderOfCommands)
{
    testmedia::MediaSpec spec;
    spec.duration = 1.0;
    spec.video.codec = "mpeg4";
    spec.video.width = 96;
    spec.video.height = 64;
    spec.audio.codec = "mp2";
    const std::string input = Make("clip.avi", spec);
    TQueueEnds ends;
    Engine.OnTerminate = [&ends](int32_t AIndex, bool, bool, const std::string&) { ends.Add(AIndex); };
    Engine.OnProgress = nullptr;
    // A runtime that starts a helper thread with the first thread it sees
    // (ThreadSanitizer does) has it before the count.
    std::thread([] {}).join();
    const int threads_before = ThreadCount();

    const int cycles = StressCycles();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        Engine.ClearTasks();
        const int task_count = 2 + cycle % 2;
        for (int i = 0; i < task_count; ++i) {
            TInputOptions in;
            const int32_t index = Engine.AddInput(input, &in);
            ASSERT_GE(index, 0) << Engine.LastError();
            TOutputOptions out;
            out.VideoCodec = "mpeg4";
            out.AudioCodec = "mp2";
            ASSERT_TRUE(Engine.SetOutput(index, Dir.File("out" + std::to_string(i) + ".avi"), &out))
                << Engine.LastError();
        }
        Engine.StartTasks(2);
        const int action = cycle % 7;
        switch (action) {
        case 0: // runs to its end
            break;
        case 1:
            Engine.PauseAll();
            std::this_thread::yield();
            Engine.ResumeAll();
            break;
        case 2:
            Engine.StopAll();
            break;
        case 3: // stopped while paused
            Engine.PauseAll();
            Engine.StopAll();
            break;
        case 4:
            Engine.PauseAll();
            Engine.ResumeAll();
            Engine.PauseAll();
            std::this_thread::yield();
            Engine.ResumeAll();
            Engine.StopAll();
            break;
        case 5: // stopped once the first task has ended and the next started
            ends.WaitFor(1, cycle, "first end");
            Engine.PauseAll();
            Engine.StopAll();
            Engine.ResumeAll();
            break;
        case 6: // resumed twice, stopped twice
            Engine.PauseAll();
            Engine.ResumeAll();
            Engine.ResumeAll();
            Engine.StopAll();
            Engine.StopAll();
            break;
        }
        ends.WaitFor(static_cast<size_t>(task_count) + 1, cycle, "queue end");
        Engine.ClearTasks(); // returns once every task thread is done with its task
        const std::vector<int32_t> reported = ends.Take();
        SCOPED_TRACE("cycle " + std::to_string(cycle) + ", action " + std::to_string(action));
        ASSERT_EQ(reported.size(), static_cast<size_t>(task_count) + 1);
        EXPECT_EQ(reported.back(), -1);
        std::map<int32_t, int> per_task;
        for (int32_t index : reported)
            ++per_task[index];
        for (int i = 0; i < task_count; ++i)
            ASSERT_EQ(per_task[i], 1) << "task " << i;
        ASSERT_EQ(per_task[-1], 1);
    }
    // A thread frees itself after it let go of its task: give the last ones
    // the moment they need to end, then none may be left.
    for (int i = 0; i < 1000 && ThreadCount() > threads_before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ThreadCount(), threads_before);
}

} // namespace
} // namespace trevalux::test
