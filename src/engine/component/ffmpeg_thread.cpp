#include "engine/component/ffmpeg_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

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
    // On Linux a nice value set for a thread id applies to that thread only.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0)
        return;
    const int step = APriority == tpLower ? 5 : 10;
    (void)setpriority(PRIO_PROCESS, tid, std::min(nice + step, 19));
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
