// The threads of the engine. A thread is created suspended: its identifier
// (the engine's thread identifier, engine/log/thread_ident.h) is known at
// once, and Resume starts it. It does its work at its priority and then frees
// itself, so the creator must not touch it after Resume.
//
// TFFmpegThread runs one task's Run; TDoTerminateThread terminates one task
// that was stopped before it ever ran. Both tell the task when they leave it,
// so that a task is never freed while one of them can still reach it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/common/engine_types.h"

namespace trevalux {

class TFFmpeg;

// A thread that does one thing with one task (Work) and then lets go of it.
class TEngineThread {
public:
    virtual ~TEngineThread();
    TEngineThread(const TEngineThread&) = delete;
    TEngineThread& operator=(const TEngineThread&) = delete;

    uint32_t ThreadID() const { return Identifier; }

    // Starts the thread; later calls do nothing.
    void Resume();

protected:
    TEngineThread(TFFmpeg* ATask, TConvertPriority APriority);

    // Runs on the thread when a task is set. Nothing it throws (only an event
    // handler can) keeps the thread from letting go of the task.
    virtual void Work(TFFmpeg& ATask) = 0;

private:
    void Body();

    const uint32_t Identifier;
    const TConvertPriority ThreadPriority;
    TFFmpeg* const Task;
    std::atomic<bool> Started {false};
};

class TFFmpegThread final : public TEngineThread {
public:
    TFFmpegThread(TFFmpeg* ATask, TConvertPriority APriority)
        : TEngineThread(ATask, APriority)
    {
    }

protected:
    void Work(TFFmpeg& ATask) override; // the task's Run
};

class TDoTerminateThread final : public TEngineThread {
public:
    TDoTerminateThread(TFFmpeg* ATask, TConvertPriority APriority)
        : TEngineThread(ATask, APriority)
    {
    }

protected:
    void Work(TFFmpeg& ATask) override; // the task's DoTerminate
};

// Lowers the calling thread's scheduling priority to APriority, best effort:
// tpNormal keeps it, tpLower and tpLowest raise its nice value, tpIdle puts
// it into the idle scheduling class. Failures are ignored.
void ApplyThreadPriority(TConvertPriority APriority);

} // namespace trevalux
