/*
 * Wraps the task's hook callbacks so they also receive the task. The video path calls WantsPicture
 * to ask whether a picture should go to the hooks, then Process to run them, and both pass on to
 * the task's hook state.
 */
#include "engine/transcode/task_hook_stage.h"

#include "engine/transcode/custom_ffmpeg.h"

namespace trevalux {

TTaskHookStage::TTaskHookStage(TCustomFFmpeg& ATask)
    : Task(ATask)
{
    // Unlike Log, which is always set, each hook slot in Calls stays empty when the task has no
    // such callback.
    if (auto before = Task.BeforeHookCallback) {
        Calls.BeforeHook
            = [this, before](int64_t APts, THookAction& AHookAction) { before(Task, APts, AHookAction); };
    }
    if (auto custom = Task.CustomHookCallback) {
        Calls.CustomHook
            = [this, custom](TBitmap* ABitmap, int32_t AFrameNumber, int64_t APts, bool& AUpdate,
                  bool& AStopHook) { custom(Task, ABitmap, AFrameNumber, APts, AUpdate, AStopHook); };
    }
    Calls.Log = [this](int ALevel, const std::string& AText) { Task.Log(ALevel, AText); };
}

bool TTaskHookStage::WantsPicture(TInputStreamState&, int64_t APts, int32_t)
{
    return Task.Hooks.Decide(APts, Task.Options.HookRanges, Task.Options.HookRangePos, Calls);
}

void TTaskHookStage::Process(AVFrame* APicture, int64_t APts, int32_t AFrameNumber)
{
    Task.Hooks.Process(APicture, AFrameNumber, APts, Calls);
}

} // namespace trevalux
