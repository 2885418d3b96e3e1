#include "engine/log/log_queue.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/library_loader.h"
#include "engine/log/thread_ident.h"

namespace trevalux {

TLogItem& TLogList::FindOrAdd(uint32_t AThreadID)
{
    if (Head.ThreadID == 0 || Head.ThreadID == AThreadID) {
        Head.ThreadID = AThreadID;
        return Head;
    }
    for (TLogItem* item = Head.Next.get(); item; item = item->Next.get()) {
        if (item->ThreadID == AThreadID)
            return *item;
    }
    auto item = std::make_unique<TLogItem>();
    item->ThreadID = AThreadID;
    item->Next = std::move(Head.Next);
    Head.Next = std::move(item);
    return *Head.Next;
}

void TLogList::Clear()
{
    Head.ThreadID = 0;
    Head.Text.clear();
    // Unlink iteratively so that a long chain cannot exhaust the stack.
    std::unique_ptr<TLogItem> chain = std::move(Head.Next);
    while (chain)
        chain = std::move(chain->Next);
}

int TLogList::Count() const
{
    int n = Head.ThreadID != 0 ? 1 : 0;
    for (const TLogItem* item = Head.Next.get(); item; item = item->Next.get())
        ++n;
    return n;
}

namespace {

// The process-wide queue and the sinks. Function-local statics, so that they
// exist before the first message and outlive every component.
struct TQueueState {
    std::mutex Mutex;
    TLogList List;
    std::atomic<uint64_t> LockCount {0};
};

TQueueState& Queue()
{
    static TQueueState* state = new TQueueState; // never freed: libraries may log during exit
    return *state;
}

struct TSinkEntry {
    TLogSink* Sink;
    int Busy; // deliveries in progress
    bool Removed;
};

struct TSinkState {
    std::mutex Mutex;
    std::condition_variable Idle;
    std::vector<TSinkEntry> Entries;
};

TSinkState& Sinks()
{
    static TSinkState* state = new TSinkState;
    return *state;
}

// The message as text. The C runtime the libraries share formats it when it
// fits the usual buffer; a longer one is formatted size-limited, in full.
std::string FormatMessage(const char* AFormat, va_list AArgs)
{
    va_list probe;
    va_copy(probe, AArgs);
    const int needed = std::vsnprintf(nullptr, 0, AFormat, probe);
    va_end(probe);
    if (needed <= 0)
        return {};
    const size_t length = static_cast<size_t>(needed);
    if (length <= kLogTextMax && ff::my_vsprintf) {
        char buffer[kLogTextMax + 1];
        ff::my_vsprintf(buffer, AFormat, AArgs);
        return buffer;
    }
    std::string text(length, '\0');
    std::vsnprintf(text.data(), length + 1, AFormat, AArgs);
    return text;
}

std::string ContextPrefix(void* AContext, const AVClass* AClass)
{
    const char* name = nullptr;
    if (AClass->item_name)
        name = AClass->item_name(AContext);
    if (!name)
        name = AClass->class_name ? AClass->class_name : "";
    char address[2 + sizeof(uintptr_t) * 2 + 1];
    std::snprintf(address, sizeof address, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(AClass));
    return std::string("[") + name + " @ " + address + "]";
}

// The sinks one delivery holds. Each stays registered until the holder
// lets go of it, however the delivery ends.
struct THeldSinks {
    TSinkState& State;
    std::vector<TLogSink*> Held;

    explicit THeldSinks(TSinkState& AState)
        : State(AState)
    {
        std::lock_guard<std::mutex> guard(State.Mutex);
        Held.reserve(State.Entries.size());
        for (TSinkEntry& entry : State.Entries) {
            if (entry.Removed)
                continue;
            ++entry.Busy;
            Held.push_back(entry.Sink);
        }
    }
    ~THeldSinks()
    {
        {
            std::lock_guard<std::mutex> guard(State.Mutex);
            for (TSinkEntry& entry : State.Entries) {
                if (std::find(Held.begin(), Held.end(), entry.Sink) != Held.end())
                    --entry.Busy;
            }
        }
        State.Idle.notify_all();
    }
    THeldSinks(const THeldSinks&) = delete;
    THeldSinks& operator=(const THeldSinks&) = delete;
};

void Deliver(uint32_t AThreadID, int ALevel, const std::vector<std::string>& ALines)
{
    const THeldSinks sinks(Sinks());
    for (const std::string& line : ALines) {
        for (TLogSink* sink : sinks.Held) {
            try {
                sink->RouteLog(AThreadID, ALevel, line);
            } catch (...) {
                // A handler that throws loses its own line, not the others'.
            }
        }
    }
}

void QueueMessage(void* AContext, int ALevel, const char* AFormat, va_list AArgs)
{
    const AVClass* av_class = AContext ? *static_cast<const AVClass* const*>(AContext) : nullptr;
    const std::string message = FormatMessage(AFormat, AArgs);
    const std::string prefix = av_class ? ContextPrefix(AContext, av_class) : std::string();
    const uint32_t thread_id = CurrentThreadID();

    std::vector<std::string> lines;
    {
        TQueueState& queue = Queue();
        std::lock_guard<std::mutex> guard(queue.Mutex);
        queue.LockCount.fetch_add(1, std::memory_order_relaxed);
        TLogItem& item = queue.List.FindOrAdd(thread_id);
        std::string text = item.Text.empty() ? prefix : std::move(item.Text);
        text += message;
        // Lines and the waiting rest are cut at kLogTextMax each; cutting
        // before the split would lose the line feed and jam the thread's rest.
        size_t start = 0;
        for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
            lines.push_back(text.substr(start, std::min(lf - start, kLogTextMax)));
            start = lf + 1;
        }
        item.Text = text.substr(start, kLogTextMax);
    }
    if (!lines.empty())
        Deliver(thread_id, LibraryToEngineLevel(ALevel), lines);
}

} // namespace

void RegisterLogSink(TLogSink* ASink)
{
    TSinkState& sinks = Sinks();
    std::lock_guard<std::mutex> guard(sinks.Mutex);
    sinks.Entries.push_back(TSinkEntry {ASink, 0, false});
}

void UnregisterLogSink(TLogSink* ASink)
{
    TSinkState& sinks = Sinks();
    std::unique_lock<std::mutex> guard(sinks.Mutex);
    auto find = [&] {
        return std::find_if(sinks.Entries.begin(), sinks.Entries.end(),
            [&](const TSinkEntry& AEntry) { return AEntry.Sink == ASink; });
    };
    auto it = find();
    if (it == sinks.Entries.end())
        return;
    it->Removed = true;
    sinks.Idle.wait(guard, [&] { return find()->Busy == 0; });
    sinks.Entries.erase(find());
}

void LibraryLogCallback(void* AContext, int ALevel, const char* AFormat, va_list AArgs) noexcept
{
    if (LibraryLogThreshold.load(std::memory_order_relaxed) < ALevel || !AFormat)
        return;
    try {
        QueueMessage(AContext, ALevel, AFormat, AArgs);
    } catch (...) {
        // Called from C: a message that cannot be queued (out of memory) is lost.
    }
}

void ClearLogQueue()
{
    TQueueState& queue = Queue();
    std::lock_guard<std::mutex> guard(queue.Mutex);
    queue.LockCount.fetch_add(1, std::memory_order_relaxed);
    queue.List.Clear();
}

uint64_t LogQueueLockCount()
{
    return Queue().LockCount.load(std::memory_order_relaxed);
}

} // namespace trevalux
