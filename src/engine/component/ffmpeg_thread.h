// The threads of the engine. A thread is created suspended: its identifier
// (the engine's thread identifier, engine/log/thread_ident.h) is known at
// once, and Resume starts it. It runs Execute at its priority and then frees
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

class TCustomFFmpeg;

class TEngineThread {
public:
    explicit TEngineThread(TConvertPriority APriority);
    virtual ~TEngineThread();
    TEngineThread(const TEngineThread&) = delete;
    TEngineThread& operator=(const TEngineThread&) = delete;

    uint32_t ThreadID() const { return Identifier; }
    TConvertPriority Priority() const { return ThreadPriority; }
    void SetPriority(TConvertPriority APriority) { ThreadPriority = APriority; }

    // Starts the thread; later calls do nothing.
    void Resume();

protected:
    virtual void Execute() = 0;

private:
    void Body();

    const uint32_t Identifier;
    TConvertPriority ThreadPriority;
    std::atomic<bool> Started {false};
};

class TFFmpegThread : public TEngineThread {
public:
    TFFmpegThread(TCustomFFmpeg* ATask, TConvertPriority APriority);

protected:
    void Execute() override;

private:
    TCustomFFmpeg* Task;
};

class TDoTerminateThread : public TEngineThread {
public:
    TDoTerminateThread(TCustomFFmpeg* ATask, TConvertPriority APriority);

protected:
    void Execute() override;

private:
    TCustomFFmpeg* Task;
};

// Lowers the calling thread's scheduling priority to APriority, best effort:
// tpNormal keeps it, tpLower and tpLowest raise its nice value, tpIdle puts
// it into the idle scheduling class. Failures are ignored.
void ApplyThreadPriority(TConvertPriority APriority);

} // namespace trevalux
