// TFFmpeg, the task as the component keeps it in its TFFmpegList.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/component/task_list.h"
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

} // namespace trevalux
