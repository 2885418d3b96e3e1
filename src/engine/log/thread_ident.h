// Thread identifiers as the engine uses them: small nonzero numbers, one per
// thread for the life of the process, never reused. A task records the
// identifier of the thread that runs it (TFFmpeg::ThreadID) and the log queue
// keys its per-thread fragments by it, so library messages find their task.
//
// A worker thread gets its identifier reserved before it runs (NewThreadID),
// so the task knows it before the first message can arrive; the thread takes
// it over as the first thing it does (AdoptThreadID). Any other thread gets
// one on its first call to CurrentThreadID.
#pragma once

#include <cstdint>

namespace trevalux {

uint32_t CurrentThreadID();

// Reserves an identifier for a thread about to be created.
uint32_t NewThreadID();

// Makes AThreadID the calling thread's identifier. Call before anything on
// this thread has asked for CurrentThreadID.
void AdoptThreadID(uint32_t AThreadID);

} // namespace trevalux
