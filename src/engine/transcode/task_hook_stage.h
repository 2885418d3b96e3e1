// The frame hooks' stage of a run: connects the video path's seam
// (TFrameHookStage, output_paths.h) to the task's hook state (TFrameHooks,
// engine/hooks/frame_hooks.h), its hook ranges and its callbacks.
//
// One per run, made with the run's TTranscoder on the task's thread; the
// callbacks are taken from the task once, when the run starts. It is used by
// the thread that works the pictures: the task's, or a pipelined run's
// picture thread.
#pragma once

#include "engine/hooks/frame_hooks.h"
#include "engine/transcode/output_paths.h"

namespace trevalux {

class TCustomFFmpeg;

class TTaskHookStage final : public TFrameHookStage {
public:
    explicit TTaskHookStage(TCustomFFmpeg& ATask);
    TTaskHookStage(const TTaskHookStage&) = delete;
    TTaskHookStage& operator=(const TTaskHookStage&) = delete;

    bool WantsPicture(TInputStreamState& AStream, int64_t APts, int32_t AFrameNumber) override;
    void Process(AVFrame* APicture, int64_t APts, int32_t AFrameNumber) override;

private:
    TCustomFFmpeg& Task;
    TFrameHookCalls Calls;
};

} // namespace trevalux
