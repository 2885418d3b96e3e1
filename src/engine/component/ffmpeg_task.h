// TFFmpeg, the task as the component keeps it, and TFFmpegList, the ordered
// list of tasks that owns them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/options/task_options.h"
#include "engine/transcode/custom_ffmpeg.h"

namespace trevalux {

class TFFmpeg : public TCustomFFmpeg {
public:
    TFFmpeg();
    ~TFFmpeg() override;

    // Position in the task list; -1 until added. Renumbered by the list
    // while hooks may read it on the task's thread.
    std::atomic<int32_t> Index {-1};
    // The thread that runs the task (engine/log/thread_ident.h): 0 until it
    // starts, the main thread's when it runs there. Library log lines from
    // that thread are reported with this task's Index.
    std::atomic<uint32_t> ThreadID {0};
    // Copies of the records given to AddInput and SetOutput.
    TInputOptions InputOptions;
    TOutputOptions OutputOptions;

    // The component's hook dispatchers; the output record's hook settings
    // point BeforeHookCallback / CustomHookCallback at them.
    TBeforeHookCallback BeforeHookDispatch;
    TCustomHookCallback CustomHookDispatch;

    // A running task is asked to stop; a task that never ran is terminated
    // by a TDoTerminateThread of its own (idle priority), whose terminate
    // callback arrives on that thread; an ended task is left alone.
    void Stop();
    // Pauses the worker thread at its safe point (nothing for a task without
    // one); Resume lets it go on.
    void Pause();
    void Resume();

protected:
    void ConnectCustomHook() override;
    void ConnectBeforeHook() override;
};

// Owns its tasks. Structural changes (Add, Delete, Clear) take AGuard when
// one is given, so that a thread holding it may look tasks up; the guard is
// never held while a task is waited for or freed.
class TFFmpegList {
public:
    explicit TFFmpegList(std::recursive_mutex* AGuard = nullptr);
    ~TFFmpegList();
    TFFmpegList(const TFFmpegList&) = delete;
    TFFmpegList& operator=(const TFFmpegList&) = delete;

    // The task at AIndex; throws std::out_of_range outside 0..Count-1.
    TFFmpeg* Items(int32_t AIndex) const;
    TFFmpeg* operator[](int32_t AIndex) const { return Items(AIndex); }
    int32_t Count() const;

    // Appends ATask, sets its Index and returns it.
    int32_t Add(std::unique_ptr<TFFmpeg> ATask);
    // Stops and frees every task, then empties the list.
    void Clear();
    // Stops and frees task AIndex, removes it and renumbers the tasks after it.
    void Delete(int32_t AIndex);
    // The task that runs on thread AThreadID: the first one not terminated
    // whose ThreadID it is, or nullptr. Several tasks can carry one thread's
    // identifier (the main thread runs them one after another); a line from
    // that thread belongs to the one still going.
    TFFmpeg* FindByThreadID(uint32_t AThreadID) const;

private:
    std::recursive_mutex* Guard;
    std::vector<std::unique_ptr<TFFmpeg>> Tasks;
};

} // namespace trevalux
