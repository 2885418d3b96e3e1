// Runs with codec threads and pipelined runs against plain ones. Threads
// change when the work is done, never what comes out: none of the encoders
// used here changes its threads with the task's setting (libx264 is pinned
// to one thread), so every mode must write the very same bytes as a plain
// run, and end with the same progress. Stop, pause and failures of a
// pipelined run behave as in a plain one, and every thread of a run takes
// the task's priority.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "transcode_fixture.h"

namespace trevalux::test {
namespace {

// Debian's media libraries are not built for ThreadSanitizer: the buffer
// reference counts their own frame threads share look like races to it. In
// that build the runs keep one codec thread, and only the engine's own
// threads (the pipelined task) are checked.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizingThreads = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSanitizingThreads = true;
#else
constexpr bool kSanitizingThreads = false;
#endif
#else
constexpr bool kSanitizingThreads = false;
#endif

int32_t CodecThreadsFor(int32_t AThreads)
{
    return kSanitizingThreads ? 1 : AThreads;
}

struct TMode {
    const char* Name;
    int32_t CodecThreads;
    bool Pipelined;
};

constexpr TMode kPlain {"plain", 1, false};
const TMode kThreadedModes[] = {
    {"codec threads", 0, false},
    {"pipelined", 1, true},
    {"codec threads, pipelined", 0, true},
};

class ThreadedRun : public TTranscodeFixture {
protected:
    TRunRecord ConvertIn(const TMode& AMode, const std::string& AInput, const std::string& AOutput,
        const TOutputOptions& AOptions)
    {
        Engine.SetCodecThreads(CodecThreadsFor(AMode.CodecThreads));
        Engine.SetPipelined(AMode.Pipelined);
        return Convert(AInput, AOutput, AOptions);
    }

    // H.264 of libx264 whose bytes depend on its input alone.
    static TOutputOptions PinnedH264Aac()
    {
        TOutputOptions o;
        o.VideoCodec = "libx264";
        o.AudioCodec = "aac";
        o.ExtOptions = PinnedH264Params();
        return o;
    }

    static TOutputOptions Mpeg4Mp3()
    {
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "libmp3lame";
        o.FrameRate = "25";
        return o;
    }
};

TEST_F(ThreadedRun, EveryModeWritesThePlainRunsBytes)
{
    struct TInputCase {
        const char* Name;
        const char* File;
        testmedia::MediaSpec Spec;
        TOutputOptions Output;
    };
    testmedia::MediaSpec constant = H264Aac(3.0);
    constant.video.max_b_frames = 0;
    testmedia::MediaSpec ntsc = H264Aac(3.0);
    ntsc.video.frame_rate = {30000, 1001}; // B-frames, and pictures dropped on the way to 25 fps
    testmedia::MediaSpec mpeg4 = H264Aac(3.0);
    mpeg4.video.codec = "mpeg4";
    mpeg4.video.options.clear();
    mpeg4.audio.codec = "libmp3lame";
    testmedia::MediaSpec gap = H264Aac(3.0); // the time stamps jump: pictures duplicated
    gap.gap_at_frame = 20;
    gap.gap_frames = 6;
    gap.gap_in_audio = true;
    testmedia::MediaSpec late_start = H264Aac(3.0); // starts on pictures that cannot be decoded
    late_start.drop_leading_video_packets = 3;
    late_start.video.gop_size = 10;
    const TInputCase cases[] = {
        {"constant rate", "constant.mp4", constant, PinnedH264Aac()},
        {"B-frames at 30000/1001", "ntsc.mp4", ntsc, Mpeg4Mp3()},
        {"MPEG-4 with B-frames in AVI", "mpeg4.avi", mpeg4, PinnedH264Aac()},
        {"a gap in the time stamps", "gap.mp4", gap, Mpeg4Mp3()},
        {"a start on non-key pictures", "late.mp4", late_start, Mpeg4Mp3()},
    };
    for (const TInputCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string input = Make(c.File, c.Spec);
        const std::string extension = c.Output.VideoCodec == "mpeg4" ? ".avi" : ".mp4";
        const std::string plain_file = Dir.File(std::string("plain-") + c.File + extension);
        const TRunRecord plain = ConvertIn(kPlain, input, plain_file, c.Output);
        ASSERT_TRUE(plain.Finished) << plain.Message;
        ASSERT_FALSE(plain.Progress.empty());
        const std::string plain_bytes = ReadWholeFile(plain_file);
        for (const TMode& mode : kThreadedModes) {
            SCOPED_TRACE(mode.Name);
            const std::string file = Dir.File(std::string(mode.Name) + "-" + c.File + extension);
            const TRunRecord run = ConvertIn(mode, input, file, c.Output);
            EXPECT_TRUE(run.Finished) << run.Message;
            EXPECT_TRUE(ReadWholeFile(file) == plain_bytes) << "the output differs from the plain run's";
            ASSERT_FALSE(run.Progress.empty());
            const TProgressRecord& last = run.Progress.back();
            const TProgressRecord& expected = plain.Progress.back();
            EXPECT_EQ(last.FrameNumber, expected.FrameNumber);
            EXPECT_EQ(last.CurrentDuration, expected.CurrentDuration);
            EXPECT_EQ(last.CurrentSize, expected.CurrentSize);
            EXPECT_FLOAT_EQ(last.Quality, expected.Quality);
        }
    }
}

TEST_F(ThreadedRun, LimitsStopAPipelinedRunWhereAPlainRunStops)
{
    // With a limit the pipelined loop waits for its paths before it reads on,
    // so it stops exactly where the plain loop stops. Decoder threads would
    // hand the pictures back a few packets later and the loop would read
    // (and write the sound of) that much further before the limit is seen:
    // a run with a limit decodes on one thread, and with single-threaded
    // encoders its file is the plain run's, byte for byte.
    const std::string input = Make("clip.mp4", H264Aac(4.0));
    struct TLimitCase {
        const char* Name;
        const char* ExtOptions;
        int32_t RecordingTime;
    };
    const TLimitCase cases[] = {
        {"vframes", "vframes=37", 0},
        {"recording time", "", 1500},
        {"file size", "fs=60000", 0},
    };
    for (const TLimitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOutputOptions o = Mpeg4Mp3();
        o.ExtOptions = c.ExtOptions;
        o.RecordingTime = c.RecordingTime;
        const TRunRecord plain = ConvertIn(kPlain, input, Dir.File("plain.avi"), o);
        ASSERT_TRUE(plain.Finished) << plain.Message;
        for (const TMode& mode : kThreadedModes) {
            SCOPED_TRACE(mode.Name);
            const TRunRecord run = ConvertIn(mode, input, Dir.File("threaded.avi"), o);
            EXPECT_TRUE(run.Finished) << run.Message;
            EXPECT_TRUE(ReadWholeFile(Dir.File("threaded.avi")) == ReadWholeFile(Dir.File("plain.avi")));
        }
    }
}

TEST_F(ThreadedRun, AFailureEndsAPipelinedRunWithThePlainRunsText)
{
    // A second pass over a longer input than the first: the MPEG-4 encoder
    // runs out of statistics after a second and fails on the picture path.
    // A full device fails the muxer once its buffer is written out.
    const std::string short_input = Make("short.mp4", H264Aac(1.0));
    const std::string long_input = Make("long.mp4", H264Aac(4.0));
    const std::string stats = Dir.File("stats");
    TOutputOptions first_pass = Mpeg4Mp3();
    first_pass.ExtOptions = "pass=1\npasslogfile=" + stats;
    ASSERT_TRUE(ConvertIn(kPlain, short_input, Dir.File("pass1.avi"), first_pass).Finished);
    TOutputOptions second_pass = Mpeg4Mp3();
    second_pass.ExtOptions = "pass=2\npasslogfile=" + stats;
    TOutputOptions full = Mpeg4Mp3();
    full.FileFormat = "avi";
    struct TFailureCase {
        const char* Name;
        std::string Output;
        TOutputOptions Options;
    };
    const TFailureCase cases[] = {
        {"the encoder fails", Dir.File("pass2.avi"), second_pass},
        {"the muxer fails", "/dev/full", full},
    };
    for (const TFailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRunRecord plain = ConvertIn(kPlain, long_input, c.Output, c.Options);
        ASSERT_TRUE(plain.Exception) << "the case does not fail";
        for (const TMode& mode : kThreadedModes) {
            SCOPED_TRACE(mode.Name);
            const TRunRecord run = ConvertIn(mode, long_input, c.Output, c.Options);
            EXPECT_TRUE(run.Terminated);
            EXPECT_FALSE(run.Finished);
            EXPECT_TRUE(run.Exception);
            EXPECT_EQ(run.Message, plain.Message);
            if (c.Output != "/dev/full") {
                EXPECT_FALSE(std::filesystem::exists(c.Output)) << "a failed run's output is removed";
            }
        }
    }
}

// A run paused from its first progress report (on its own thread, so it
// cannot run past it): resumed, it writes what a plain run writes; stopped
// while held, it ends at once with what it wrote so far.
TEST_F(ThreadedRun, APipelinedRunPausesResumesAndStops)
{
    const std::string input = Make("clip.mp4", H264Aac(12.0));
    const TOutputOptions options = Mpeg4Mp3();
    ASSERT_TRUE(ConvertIn(kPlain, input, Dir.File("plain.avi"), options).Finished);
    Engine.SetCodecThreads(CodecThreadsFor(0));
    Engine.SetPipelined(true);
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resumed" : "stopped");
        const std::string output = Dir.File(resume ? "resumed.avi" : "stopped.avi");
        ASSERT_TRUE(Prepare(input, output, options)) << SetupError;
        TFFmpeg& task = *Engine.Tasks()[0];
        std::mutex mutex;
        std::condition_variable changed;
        int reports = 0;
        bool ended = false;
        TRunRecord end;
        Engine.OnProgress = [&](int32_t, int32_t, int32_t, int32_t, float, float, int64_t, int32_t) {
            std::lock_guard<std::mutex> guard(mutex);
            if (++reports == 1)
                Engine.PauseAll();
            changed.notify_all();
        };
        Engine.OnTerminate
            = [&](int32_t AIndex, bool AFinished, bool AException, const std::string& AMessage) {
                  std::lock_guard<std::mutex> guard(mutex);
                  if (AIndex != 0)
                      return;
                  ended = true;
                  end.Finished = AFinished;
                  end.Exception = AException;
                  end.Message = AMessage;
                  changed.notify_all();
              };
        Engine.StartTasks(1);
        for (int i = 0; i < 60000 && !task.HeldAtPausePoint(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard<std::mutex> guard(mutex);
            ASSERT_TRUE(task.HeldAtPausePoint()) << reports << " reports, ended " << ended;
        }
        {
            std::lock_guard<std::mutex> guard(mutex);
            EXPECT_EQ(reports, 1);
            EXPECT_FALSE(ended);
        }
        if (resume)
            Engine.ResumeAll();
        else
            Engine.StopAll();
        {
            std::unique_lock<std::mutex> guard(mutex);
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return ended; }));
        }
        Engine.ClearTasks(); // joins the task's thread
        EXPECT_FALSE(end.Exception) << end.Message;
        EXPECT_EQ(end.Finished, resume);
        if (resume) {
            EXPECT_TRUE(ReadWholeFile(output) == ReadWholeFile(Dir.File("plain.avi")));
        } else {
            auto out = testmedia::Probe(output);
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_LT(out.Video()->frames, 300) << "a stopped run ends early";
        }
    }
}

// How the scheduler treats a thread of this process: its nice value and
// policy (SCHED_OTHER, SCHED_IDLE ...), from /proc.
struct TThreadSchedule {
    int Nice = 0;
    int Policy = 0;
    bool operator==(const TThreadSchedule&) const = default;
};

struct TThreadInfo {
    std::string Name;
    TThreadSchedule Schedule;
};

std::map<int, TThreadInfo> ThreadSchedules()
{
    std::map<int, TThreadInfo> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        std::getline(in, line);
        const size_t name_start = line.find('(');
        const size_t name_end = line.rfind(')'); // the name may hold blanks
        if (name_start == std::string::npos || name_end == std::string::npos)
            continue;
        std::istringstream fields(line.substr(name_end + 2));
        std::vector<std::string> f; // f[0] is field 3 of proc(5), the state
        for (std::string field; fields >> field;)
            f.push_back(field);
        if (f.size() < 39)
            continue;
        threads[std::stoi(entry.path().filename().string())]
            = {line.substr(name_start + 1, name_end - name_start - 1), {std::stoi(f[16]), std::stoi(f[38])}};
    }
    return threads;
}

// Starts the one task AEngine holds and keeps it at its first progress
// report, when every thread of the run is up; returns the threads the run
// started, then stops the task and clears the list.
std::map<int, TThreadInfo> ThreadsOfAHeldRun(TFFmpegEngine& AEngine)
{
    std::map<int, TThreadInfo> started;
    TFFmpeg& task = *AEngine.Tasks()[0];
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    AEngine.OnProgress
        = [&](int32_t, int32_t, int32_t, int32_t, float, float, int64_t, int32_t) { AEngine.PauseAll(); };
    AEngine.OnTerminate = [&](int32_t AIndex, bool, bool, const std::string&) {
        std::lock_guard<std::mutex> guard(mutex);
        ended = ended || AIndex == 0;
        changed.notify_all();
    };
    const std::map<int, TThreadInfo> before = ThreadSchedules();
    AEngine.StartTasks(1);
    for (int i = 0; i < 60000 && !task.HeldAtPausePoint(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(task.HeldAtPausePoint());
    if (task.HeldAtPausePoint())
        for (const auto& [tid, thread] : ThreadSchedules())
            if (!before.count(tid))
                started.emplace(tid, thread);
    AEngine.StopAll();
    {
        std::unique_lock<std::mutex> guard(mutex);
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return ended; }));
    }
    AEngine.ClearTasks(); // joins the task's thread
    AEngine.OnProgress = nullptr;
    AEngine.OnTerminate = nullptr;
    return started;
}

// Every thread a run starts (its own, the picture and sound threads, the
// decoders' threads) runs at the priority the task was given, so a
// conversion at a low priority leaves the desktop its share of every core.
// The sound thread runs five nice steps lower still (it can wait best), except
// in the idle class, which has no steps.
TEST_F(ThreadedRun, EveryThreadOfARunTakesTheTasksPriority)
{
    const std::string input = Make("clip.mp4", H264Aac(12.0));
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    struct TCase {
        const char* Name;
        TConvertPriority Priority;
        TThreadSchedule Expected;
    };
    const TCase cases[] = {
        {"normal", tpNormal, {base, SCHED_OTHER}},
        {"lower", tpLower, {std::min(base + 5, 19), SCHED_OTHER}},
        {"lowest", tpLowest, {std::min(base + 10, 19), SCHED_OTHER}},
        {"idle", tpIdle, {base, SCHED_IDLE}},
    };
    Engine.SetCodecThreads(CodecThreadsFor(0));
    Engine.SetPipelined(true);
    // ThreadSanitizer starts a thread of its own with the process's first
    // new thread: that one must exist before the threads are counted.
    std::thread([] {}).join();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Engine.SetThreadPriority(c.Priority);
        ASSERT_TRUE(Prepare(input, Dir.File("out.avi"), Mpeg4Mp3())) << SetupError;
        const std::map<int, TThreadInfo> threads = ThreadsOfAHeldRun(Engine);
        std::set<std::string> paths;
        for (const auto& [tid, thread] : threads) {
            TThreadSchedule expected = c.Expected;
            if (thread.Name == "sound path" && expected.Policy != SCHED_IDLE)
                expected.Nice = std::min(expected.Nice + 5, 19);
            if (thread.Name == "sound path" || thread.Name == "picture path")
                paths.insert(thread.Name);
            const TThreadSchedule& schedule = thread.Schedule;
            EXPECT_EQ(schedule, expected) << "thread " << tid << " (" << thread.Name << "): nice "
                                          << schedule.Nice << ", policy " << schedule.Policy;
        }
        // The run's thread and its picture and sound threads at least.
        EXPECT_GE(threads.size(), 3u);
        EXPECT_EQ(paths, (std::set<std::string> {"picture path", "sound path"}));
    }
}

// A limit that may end the run before its input ends takes the decoder's
// threads away (it would hand its last pictures back late); one that
// cannot, like the ten hours the window gives a source of unknown length,
// leaves them: such sources convert at full speed.
TEST_F(ThreadedRun, OnlyALimitThatMayCutTheInputTakesTheDecodersThreads)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (kSanitizingThreads || sched_getaffinity(0, sizeof(set), &set) != 0 || CPU_COUNT(&set) < 2)
        GTEST_SKIP() << "needs codec threads and two processors";
    const std::string input = Make("clip.mp4", H264Aac(12.0));
    struct TCase {
        const char* Name;
        const char* ExtOptions;
        int32_t RecordingTime;
        bool DecoderThreads;
    };
    const TCase cases[] = {
        {"no limit", "", 0, true},
        {"t beyond the input's end", "", 36000000, true},
        {"t within the input", "", 11000, false},
        {"vframes", "vframes=1000", 0, false},
        {"fs", "fs=100000000", 0, false},
    };
    Engine.SetCodecThreads(0);
    Engine.SetPipelined(true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOutputOptions o = Mpeg4Mp3();
        o.ExtOptions = c.ExtOptions;
        o.RecordingTime = c.RecordingTime;
        ASSERT_TRUE(Prepare(input, Dir.File("out.avi"), o)) << SetupError;
        // The run's own thread and its two paths; the decoder's frame
        // threads besides when it has them.
        const size_t threads = ThreadsOfAHeldRun(Engine).size();
        if (c.DecoderThreads)
            EXPECT_GT(threads, 3u);
        else
            EXPECT_EQ(threads, 3u);
    }
}

} // namespace
} // namespace trevalux::test
