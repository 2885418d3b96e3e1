// The log queue: turns the media libraries' log messages into whole lines
// and hands each line to every live engine component.
//
// The libraries call one process-wide callback (LibraryLogCallback, installed
// by TFFmpegEngine::BindLibraries) on whatever thread runs their code, with a
// context, a level and a printf-style format. A line may arrive in several
// calls and one call may carry several lines. The queue keeps the unfinished
// rest per thread (TLogList, keyed by CurrentThreadID) and delivers a line
// only when its line feed has arrived, without the line feed. A line that
// starts with a message from a library object carries the prefix
// "[<item name> @ <address of its class descriptor in upper-case hex>]".
//
// Threads and locks: a message above the library log threshold costs one
// comparison and takes no lock. Otherwise the fragments are joined under the
// queue's own lock, which is a leaf: nothing else is taken while it is held.
// Finished lines are delivered after it is released, to every registered
// sink (the engine components) in registration order; the sink list is
// locked only while a snapshot is taken, and a sink being unregistered is
// waited for until no delivery to it is in progress. So a component may take
// its own lock in RouteLog, and may log or clear the queue while holding that
// lock, without any order of locks to get wrong.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace trevalux {

// The unfinished line of one thread.
struct TLogItem {
    uint32_t ThreadID = 0; // 0: free
    std::string Text;
    std::unique_ptr<TLogItem> Next;
};

// One item held inline as the head, followed by a chain of further items.
// Not synchronised: the process-wide instance is used under the queue's lock.
class TLogList {
public:
    TLogList() = default;
    TLogList(const TLogList&) = delete;
    TLogList& operator=(const TLogList&) = delete;

    // The item of AThreadID. A free head, or a head that already belongs to
    // AThreadID, is taken; otherwise the chain is searched, and a missing
    // thread gets a new empty item right after the head.
    TLogItem& FindOrAdd(uint32_t AThreadID);
    // Frees the head and drops the chain.
    void Clear();
    // Number of items in use (a free head counts 0).
    int Count() const;

private:
    TLogItem Head;
};

// Receives every finished library log line (the engine components).
class TLogSink {
public:
    virtual ~TLogSink() = default;
    // ALevel is the engine's message level (-1 .. 3). Should not throw; what
    // it throws is dropped with its line, as the libraries cannot take it.
    virtual void RouteLog(uint32_t AThreadID, int ALevel, const std::string& ALine) = 0;
};

// Adds ASink at the end of the sink list.
void RegisterLogSink(TLogSink* ASink);
// Removes ASink; returns once no line is being delivered to it any more.
// Must not be called from inside ASink's own RouteLog.
void UnregisterLogSink(TLogSink* ASink);

// The callback for av_log_set_callback. ALevel is on the libraries' scale.
void LibraryLogCallback(void* AContext, int ALevel, const char* AFormat, va_list AArgs) noexcept;

// Forgets every unfinished fragment (at the start and end of a queue).
void ClearLogQueue();

// How many times the queue's lock has been taken since the process started.
uint64_t LogQueueLockCount();

// Longest line the queue delivers, prefix included, and longest rest it keeps
// waiting per thread; longer ones are cut.
inline constexpr size_t kLogTextMax = 2047;

} // namespace trevalux
