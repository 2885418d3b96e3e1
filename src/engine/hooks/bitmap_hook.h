// The bitmap hook: a picture of any pixel format handed to the custom-hook
// event as a 24-bit TBitmap, and converted back when the handler asks.
//
// Ownership: the task owns one TBitmapHook; the bitmap, the 24-bit buffer and
// the two scaler contexts are made on the first hooked picture and reused
// (sws_getCachedContext keeps a context while geometry and formats stay), so
// the steady state allocates nothing. A picture of another size recreates
// the bitmap. Free releases everything (the end of a run).
//
// Threads: Run is called on the task's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/av/av_memory.h"
#include "engine/av/ffmpeg.h"
#include "engine/av/sws_context.h"
#include "engine/hooks/bitmap.h"

namespace trevalux {

class TBitmapHook {
public:
    // The custom-hook callback: the bitmap, the picture's number, its time
    // (microseconds), and the two flags it may change.
    using TCallback = std::function<void(
        TBitmap* ABitmap, int32_t AFrameNumber, int64_t APts, bool& AUpdate, bool& AStopHook)>;
    // A message of the task at engine level ALevel.
    using TLog = std::function<void(int ALevel, const std::string& AText)>;

    // Hands APicture (the working copy, changed in place) to ACallback under
    // the bitmap's canvas lock. An exception from the callback is logged
    // ("Error occurs OnCustomHook: ...") and leaves the picture unchanged.
    // True when hooking must stop for the rest of the run: the callback set
    // its stop flag, or a conversion context could not be made.
    bool Run(
        AVFrame* APicture, int32_t AFrameNumber, int64_t APts, const TCallback& ACallback, const TLog& ALog);

    // Releases the bitmap, the buffer and the scaler contexts.
    void Free();

    // The bitmap of the last hooked picture, or nullptr.
    const TBitmap* Bitmap() const { return HookBitmap.get(); }

private:
    // Grows HookRGBBuffer to ASize bytes; false when there is no memory.
    bool GrowRGBBuffer(size_t ASize);

    std::unique_ptr<TBitmap> HookBitmap;
    TAvMemoryPtr<uint8_t> HookRGBBuffer;
    size_t HookRGBBufferSize = 0;
    TSwsContextPtr ToRGBContext;
    TSwsContextPtr FromRGBContext;
};

} // namespace trevalux
