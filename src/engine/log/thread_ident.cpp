/*
 * Hands out thread identifiers from one process-wide atomic counter that starts at 1; each thread
 * caches its own in a thread-local that reads 0 until set.
 */
#include "engine/log/thread_ident.h"

#include <atomic>

namespace trevalux {

namespace {

std::atomic<uint32_t> NextThreadID {1};
thread_local uint32_t ThisThreadID = 0;

} // namespace

uint32_t NewThreadID()
{
    return NextThreadID.fetch_add(1, std::memory_order_relaxed);
}

uint32_t CurrentThreadID()
{
    if (ThisThreadID == 0)
        ThisThreadID = NewThreadID();
    return ThisThreadID;
}

void AdoptThreadID(uint32_t AThreadID)
{
    ThisThreadID = AThreadID;
}

} // namespace trevalux
