#include "engine/component/ffmpeg_thread.h"

#include <pthread.h>
#include <sched.h>

#include <thread>

#include "engine/common/thread_nice.h"
#include "engine/component/ffmpeg_task.h"
#include "engine/log/thread_ident.h"

namespace trevalux {

void ApplyThreadPriority(TConvertPriority APriority)
{
    if (APriority >= tpNormal)
        return;
    if (APriority <= tpIdle) {
        sched_param param {};
        param.sched_priority = 0;
        if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0)
            return;
    }
    LowerCallingThreadNice(APriority == tpLower ? 5 : 10);
}

TEngineThread::TEngineThread(TFFmpeg* ATask, TConvertPriority APriority)
    : Identifier(NewThreadID())
    , ThreadPriority(APriority)
    , Task(ATask)
{
}

TEngineThread::~TEngineThread() = default;

void TEngineThread::Resume()
{
    if (Started.exchange(true))
        return;
    // The thread owns this object from here on and frees it when it ends.
    std::thread(&TEngineThread::Body, this).detach();
}

void TEngineThread::Body()
{
    AdoptThreadID(Identifier);
    ApplyThreadPriority(ThreadPriority);
    if (Task) {
        try {
            Work(*Task);
        } catch (...) {
            // Only an event handler can throw here; the thread must still let go.
        }
        Task->ReleaseThread();
    }
    delete this;
}

void TFFmpegThread::Work(TFFmpeg& ATask)
{
    ATask.Run();
}

void TDoTerminateThread::Work(TFFmpeg& ATask)
{
    ATask.DoTerminate();
}

} // namespace trevalux
