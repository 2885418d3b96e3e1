/*
 * Lowers the calling thread's scheduling priority by raising the nice value of its kernel thread
 * id.
 */
#include "engine/common/thread_nice.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace trevalux {

void LowerCallingThreadNice(int ASteps)
{
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    // getpriority can return -1 as a real nice value, so errno, cleared beforehand, marks a
    // failure.
    if (nice == -1 && errno != 0)
        return;
    (void)setpriority(PRIO_PROCESS, tid, std::min(nice + ASteps, 19));
}

} // namespace trevalux
