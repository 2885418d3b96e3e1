// The frame hooks of one task: its plug-ins, the bitmap hook, and the state
// that decides, picture by picture, which of them runs.
//
// Two kinds of hook see the decoded pictures before they are scaled and
// encoded. While the task's custom-hook callback is connected, every picture
// goes to it as a bitmap (TBitmapHook), and nothing else runs. Otherwise,
// once "vhook" has added plug-ins (HooksActive), each picture is first
// decided on: by the before-hook callback when one is connected (it sees and
// may change HookAction, which keeps its value from picture to picture),
// else by the time ranges; haStop ends hooking for the rest of the task.
//
// Ownership: the task owns one TFrameHooks. Plug-ins are added while its
// options are applied; ReleaseResources (the end of each run, a reset) calls
// their "Release" and frees the bitmap hook's resources. Reset restores the
// state of a new task.
//
// Threads: AddFrameHook on the thread that applies the options; Decide and
// Process on the thread that works the run's pictures (the task's, or a
// pipelined run's picture thread), which calls the callbacks there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/engine_types.h"
#include "engine/hooks/bitmap_hook.h"
#include "engine/hooks/frame_hook.h"
#include "engine/hooks/hook_ranges.h"

namespace trevalux {

// What the hooks call back into: the task's callbacks, each optional.
struct TFrameHookCalls {
    std::function<void(int64_t APts, THookAction& AHookAction)> BeforeHook;
    TBitmapHook::TCallback CustomHook;
    TBitmapHook::TLog Log;
};

class TFrameHooks {
public:
    TFrameHooks() = default;
    TFrameHooks(const TFrameHooks&) = delete;
    TFrameHooks& operator=(const TFrameHooks&) = delete;

    // Option "vhook": loads and configures one plug-in (AWords[0] its file,
    // the rest its arguments); on success hooking becomes active. 0 or the
    // negative error of AddFrameHook.
    int AddFrameHook(const std::vector<std::string>& AWords);

    // The hook decision for the picture at APts (microseconds): true when
    // Process should run on it. ARanges/ARangePos: the task's hook ranges.
    bool Decide(int64_t APts, const std::vector<THookRange>& ARanges, size_t& ARangePos,
        const TFrameHookCalls& ACalls);

    // Runs the hooks on APicture, a private working copy they change in place:
    // the bitmap hook when the custom-hook callback is connected, else the
    // plug-ins when the decision let them.
    void Process(AVFrame* APicture, int32_t AFrameNumber, int64_t APts, const TFrameHookCalls& ACalls);

    // Releases the plug-ins ("Release") and the bitmap hook's resources.
    void ReleaseResources();
    // The state of a new task: no hooking, haContinue.
    void Reset();

    // The plug-ins, in the order they were added.
    TFrameHookList FrameHooks;
    // Plug-ins were added and hooking has not stopped.
    bool HooksActive = false;
    // The decision for the current picture; kept from one picture to the next.
    THookAction HookAction = haContinue;
    // The custom hook asked to stop (or failed): the callback counts as
    // disconnected for the rest of the task.
    bool CustomHookStopped = false;
    TBitmapHook BitmapHook;

private:
    bool CustomHookConnected(const TFrameHookCalls& ACalls) const
    {
        return ACalls.CustomHook && !CustomHookStopped;
    }
    void StopHooking();
};

} // namespace trevalux
