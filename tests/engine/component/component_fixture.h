// Shared pieces of the component tests: a main-thread scheduler fired by
// hand, a recorder of everything the component reports (from any thread),
// and a task whose run is a small stand-in main loop the test steers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/component/ffmpeg_engine.h"
#include "engine/component/ffmpeg_task.h"
#include "engine/log/thread_ident.h"

namespace trevalux::test {

// Stands in for the main-thread timer: keeps every one-shot with its delay
// until the test fires it on its own thread.
class TManualScheduler : public TMainThreadScheduler {
public:
    void SingleShot(int AMilliseconds, std::function<void()> AAction) override
    {
        std::lock_guard<std::mutex> guard(Mutex);
        Shots.push_back({AMilliseconds, std::move(AAction)});
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> guard(Mutex);
        return Shots.size();
    }
    int NextDelay() const
    {
        std::lock_guard<std::mutex> guard(Mutex);
        return Shots.empty() ? -1 : Shots.front().Delay;
    }
    // Runs the oldest one-shot; false when there is none.
    bool FireNext()
    {
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> guard(Mutex);
            if (Shots.empty())
                return false;
            action = std::move(Shots.front().Action);
            Shots.pop_front();
        }
        action();
        return true;
    }

private:
    struct TShot {
        int Delay;
        std::function<void()> Action;
    };
    mutable std::mutex Mutex;
    std::deque<TShot> Shots;
};

struct TTerminateRecord {
    int32_t Index;
    bool Finished;
    bool Exception;
    std::string Message;
    uint32_t ThreadID; // the thread that raised it
};

struct TLogRecord {
    int32_t Index;
    TLogLevel Level;
    std::string Text;
};

// Everything in the order it happened. "Notes" are short texts that tests
// and test tasks add ("run 1", "terminate 1", "resume") to check ordering.
class TRecorder {
public:
    void Attach(TCustomFFmpegEngine& AEngine)
    {
        AEngine.OnTerminate = [this](int32_t AIndex, bool AFinished, bool AException,
                                  const std::string& AMessage) {
            {
                std::lock_guard<std::mutex> guard(Mutex);
                TerminateRecords.push_back({AIndex, AFinished, AException, AMessage, CurrentThreadID()});
                NoteRecords.push_back("terminate " + std::to_string(AIndex));
            }
            Changed.notify_all();
        };
        AEngine.OnLog = [this](int32_t AIndex, TLogLevel ALevel, const std::string& AMsg) {
            {
                std::lock_guard<std::mutex> guard(Mutex);
                LogRecords.push_back({AIndex, ALevel, AMsg});
            }
            Changed.notify_all();
        };
        AEngine.OnProgress
            = [this](int32_t AIndex, int32_t AFrameNumber, int32_t, int32_t, float, float, int64_t, int32_t) {
                  Note("progress " + std::to_string(AIndex) + " " + std::to_string(AFrameNumber));
              };
    }

    void Note(const std::string& AText)
    {
        {
            std::lock_guard<std::mutex> guard(Mutex);
            NoteRecords.push_back(AText);
        }
        Changed.notify_all();
    }

    std::vector<std::string> Notes() const
    {
        std::lock_guard<std::mutex> guard(Mutex);
        return NoteRecords;
    }
    std::vector<TTerminateRecord> Terminates() const
    {
        std::lock_guard<std::mutex> guard(Mutex);
        return TerminateRecords;
    }
    std::vector<TLogRecord> Logs() const
    {
        std::lock_guard<std::mutex> guard(Mutex);
        return LogRecords;
    }
    // Position of the first note equal to AText, or -1.
    int NotePos(const std::string& AText) const
    {
        std::lock_guard<std::mutex> guard(Mutex);
        for (size_t i = 0; i < NoteRecords.size(); ++i) {
            if (NoteRecords[i] == AText)
                return static_cast<int>(i);
        }
        return -1;
    }
    bool HasNote(const std::string& AText) const { return NotePos(AText) >= 0; }
    bool QueueEnded() const { return HasNote("terminate -1"); }

    // Waits until APredicate holds. The limit only keeps a broken engine
    // from hanging the test run; nothing here measures time.
    bool WaitUntil(const std::function<bool()>& APredicate)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!APredicate()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::unique_lock<std::mutex> guard(Mutex);
            Changed.wait_for(guard, std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::string> NoteRecords;
    std::vector<TTerminateRecord> TerminateRecords;
    std::vector<TLogRecord> LogRecords;
};

// A task with an input and an output already recorded and a run the test
// controls. The default run ends at once; Loop() is a stand-in main loop that
// calls the pause point and reports progress each iteration until it is
// released or asked to stop.
class TTestTask : public TFFmpeg {
public:
    explicit TTestTask(TRecorder& ARecorder, bool AWithInput = true, bool AWithOutput = true)
        : Recorder(ARecorder)
    {
        if (AWithInput)
            InputFileNames.push_back("in.avi");
        if (AWithOutput)
            OutputFileNames.push_back("out.mp4");
    }

    std::function<void(TTestTask&)> Body;
    // Runs where the transcoder closes the codecs a run left open.
    std::function<void(TTestTask&)> CloseBody;
    std::atomic<uint32_t> RanOn {0};
    std::atomic<int> Runs {0};
    std::atomic<int> Iterations {0};

    void Loop()
    {
        while (!StopRequested && !Released) {
            PausePoint();
            if (StopRequested)
                break;
            const int n = ++Iterations;
            if (ProgressCallback)
                ProgressCallback(*this, n, 0, 0, 0.0f, 0.0f, 0, Options.RecordingTimeMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Release() { Released = true; }

protected:
    void Transcode() override
    {
        RanOn = CurrentThreadID();
        ++Runs;
        Recorder.Note("run " + std::to_string(Index.load()));
        if (Body)
            Body(*this);
        Finished = !StopRequested;
    }
    void CloseOpenCodecs() override
    {
        if (CloseBody)
            CloseBody(*this);
    }

private:
    TRecorder& Recorder;
    std::atomic<bool> Released {false};
};

// Adds a test task to AEngine's list, connected like AddInput's tasks.
inline TTestTask* AddTestTask(
    TCustomFFmpegEngine& AEngine, TRecorder& ARecorder, bool AWithInput = true, bool AWithOutput = true)
{
    auto task = std::make_unique<TTestTask>(ARecorder, AWithInput, AWithOutput);
    TTestTask* raw = task.get();
    AEngine.ConnectTask(*raw);
    AEngine.Tasks().Add(std::move(task));
    return raw;
}

} // namespace trevalux::test
