/*
 * Routes each picture to either the bitmap hook or the plug-ins and keeps the decision state from
 * one picture to the next. Decide must run before Process for a picture: it updates HookAction,
 * which Process then reads to gate the plug-ins.
 */
#include "engine/hooks/frame_hooks.h"

#include <optional>

#include "engine/hooks/handler_call.h"

namespace trevalux {

int TFrameHooks::AddFrameHook(const std::vector<std::string>& AWords)
{
    // Qualified, because the member's own name would otherwise hide the free function.
    const int result = trevalux::AddFrameHook(FrameHooks, AWords);
    if (result == 0)
        HooksActive = true;
    return result;
}

bool TFrameHooks::Decide(
    int64_t APts, const std::vector<THookRange>& ARanges, size_t& ARangePos, const TFrameHookCalls& ACalls)
{
    // A connected custom hook wins even when no plug-in was added.
    if (CustomHookConnected(ACalls))
        return true;
    if (!HooksActive)
        return false;
    // A connected before-hook takes precedence over the ranges; with neither, HookAction keeps its
    // last value.
    if (ACalls.BeforeHook) {
        const std::optional<std::string> failure = CallHandler([&] { ACalls.BeforeHook(APts, HookAction); });
        if (failure) {
            ACalls.Log(0, "Error occurs OnBeforeHook: " + *failure);
            HookAction = haStop;
        }
    } else if (!ARanges.empty()) {
        HookAction = ScanHookRanges(ARanges, ARangePos, APts);
    }
    if (HookAction == haStop)
        StopHooking();
    return HooksActive && HookAction == haContinue;
}

void TFrameHooks::Process(
    AVFrame* APicture, int32_t AFrameNumber, int64_t APts, const TFrameHookCalls& ACalls)
{
    if (CustomHookConnected(ACalls)) {
        if (BitmapHook.Run(APicture, AFrameNumber, APts, ACalls.CustomHook, ACalls.Log)) {
            // Setting both flags ends the custom hook and the plug-ins for the rest of the task:
            // later Decide calls return false.
            CustomHookStopped = true;
            StopHooking();
        }
        return;
    }
    if (!HooksActive || HookAction != haContinue)
        return;
    TrxHookPicture picture {};
    for (int p = 0; p < 4; ++p) {
        picture.data[p] = APicture->data[p];
        picture.linesize[p] = APicture->linesize[p];
    }
    ProcessFrameHooks(FrameHooks, &picture, APicture->format, APicture->width, APicture->height, APts);
}

void TFrameHooks::ReleaseResources()
{
    ReleaseFrameHooks(FrameHooks);
    BitmapHook.Free();
}

void TFrameHooks::Reset()
{
    HooksActive = false;
    HookAction = haContinue;
    CustomHookStopped = false;
}

void TFrameHooks::StopHooking()
{
    HookAction = haStop;
    HooksActive = false;
}

} // namespace trevalux
