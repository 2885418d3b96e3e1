// Runs real conversions through the engine component, the way the
// application does: AddInput and SetOutput with option records, StartTasks(0)
// with a main-thread scheduler the test fires itself, and a record of every
// event the run raised. Fixtures are generated into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "engine/component/ffmpeg_engine.h"
#include "engine/component/ffmpeg_task.h"
#include "support/test_support.h"
#include "testmedia.h"

namespace trevalux::test {

// The libx264 settings of every H.264 case: one thread, whatever the number
// of processors, and on processors with AVX-512 the instruction sets below
// it (each of them is present on every such processor). libx264's AVX-512
// code reads memory it allocated and never wrote, so its pictures change with
// whatever the heap held before: after another H.264 conversion in the same
// process, from run to run, and with MALLOC_PERTURB_, even for an encoder
// fed fully written pictures. Without it the bytes depend on the input alone.
inline std::string PinnedH264Params()
{
    std::string params = "x264-params=threads=1";
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx512f"))
        params += ":asm=MMX2,SSE2Fast,SSSE3,SSE4.2,AVX,FMA3,BMI2,AVX2";
#endif
    return params;
}

// Runs each one-shot at once when the test asks for it, on the test's thread.
class TQueuedScheduler : public TMainThreadScheduler {
public:
    void SingleShot(int, std::function<void()> AAction) override
    {
        std::lock_guard<std::mutex> guard(Mutex);
        Shots.push_back(std::move(AAction));
    }
    void RunAll()
    {
        for (;;) {
            std::function<void()> action;
            {
                std::lock_guard<std::mutex> guard(Mutex);
                if (Shots.empty())
                    return;
                action = std::move(Shots.front());
                Shots.pop_front();
            }
            action();
        }
    }

private:
    std::mutex Mutex;
    std::deque<std::function<void()>> Shots;
};

struct TProgressRecord {
    int32_t FrameNumber;
    int32_t FPS;
    int32_t CurrentDuration;
    float Quality;
    float BitRate;
    int64_t CurrentSize;
    int32_t TotalOutputDuration;
};

struct TRunRecord {
    bool Terminated = false;
    bool Finished = false;
    bool Exception = false;
    std::string Message;
    std::vector<std::string> Logs; // engine lines of the task (index 0)
    std::vector<TProgressRecord> Progress;

    bool Logged(const std::string& AText) const
    {
        for (const auto& l : Logs)
            if (l.find(AText) != std::string::npos)
                return true;
        return false;
    }
};

inline std::string ReadWholeFile(const std::string& APath)
{
    std::ifstream in(APath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TTranscodeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        BindLibrariesForTests();
        Engine.SetScheduler(&Scheduler);
        Engine.SetProgressInterval(100);
        Engine.OnLog = [this](int32_t AIndex, TLogLevel, const std::string& AMsg) {
            std::lock_guard<std::mutex> guard(RecordMutex);
            if (AIndex == 0)
                Record.Logs.push_back(AMsg);
            if (OnLogLine)
                OnLogLine(AMsg);
        };
        Engine.OnProgress = [this](int32_t, int32_t AFrame, int32_t AFps, int32_t ADuration, float AQuality,
                                float ABitRate, int64_t ASize, int32_t ATotal) {
            std::lock_guard<std::mutex> guard(RecordMutex);
            Record.Progress.push_back({AFrame, AFps, ADuration, AQuality, ABitRate, ASize, ATotal});
        };
        Engine.OnTerminate
            = [this](int32_t AIndex, bool AFinished, bool AException, const std::string& AMessage) {
                  if (AIndex != 0)
                      return;
                  std::lock_guard<std::mutex> guard(RecordMutex);
                  Record.Terminated = true;
                  Record.Finished = AFinished;
                  Record.Exception = AException;
                  Record.Message = AMessage;
              };
    }

    // Generates a fixture file; fails the test when the generator cannot.
    std::string Make(const std::string& AName, const testmedia::MediaSpec& ASpec)
    {
        std::string path = Dir.File(AName);
        auto r = testmedia::Generate(ASpec, path);
        EXPECT_TRUE(r.ok) << r.error;
        return path;
    }

    // An H.264/AAC clip of ASeconds.
    static testmedia::MediaSpec H264Aac(double ASeconds)
    {
        testmedia::MediaSpec spec;
        spec.duration = ASeconds;
        spec.video.codec = "libx264";
        spec.video.options = {{"preset", "ultrafast"}};
        spec.video.max_b_frames = 2;
        spec.audio.codec = "aac";
        return spec;
    }

    // Creates the task; false with the engine's LastError kept in SetupError.
    bool Prepare(const std::string& AInput, const std::string& AOutput, TOutputOptions AOutputOptions,
        TInputOptions AInputOptions = {})
    {
        Engine.ClearTasks();
        if (Engine.AddInput(AInput, &AInputOptions) < 0) {
            SetupError = Engine.LastError();
            return false;
        }
        if (!Engine.SetOutput(0, AOutput, &AOutputOptions)) {
            SetupError = Engine.LastError();
            return false;
        }
        return true;
    }

    // Runs the prepared task on this thread and returns what it reported.
    TRunRecord Run()
    {
        Record = TRunRecord();
        Engine.StartTasks(0);
        Scheduler.RunAll();
        return Record;
    }

    TRunRecord Convert(const std::string& AInput, const std::string& AOutput, TOutputOptions AOutputOptions,
        TInputOptions AInputOptions = {})
    {
        if (!Prepare(AInput, AOutput, std::move(AOutputOptions), std::move(AInputOptions))) {
            ADD_FAILURE() << "set-up failed: " << SetupError;
            return {};
        }
        return Run();
    }

    static TOutputOptions CopyBoth()
    {
        TOutputOptions o;
        o.VideoCodec = "copy";
        o.AudioCodec = "copy";
        return o;
    }

    TTempDir Dir;
    TQueuedScheduler Scheduler;
    TFFmpegEngine Engine;
    std::mutex RecordMutex;
    TRunRecord Record;
    std::string SetupError;
    std::function<void(const std::string&)> OnLogLine;
};

} // namespace trevalux::test
