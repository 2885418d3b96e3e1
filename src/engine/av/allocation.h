// The allocations a run cannot do without. A failed one ends the task with
// the engine's one text for it, "av_mallocz fail".
//
// Example:
//   Packet.reset(CheckAllocation(ff::av_packet_alloc()));
//   CheckAllocation(ff::av_packet_ref(out, in));
#pragma once

#include "engine/common/ffmpeg_exception.h"

namespace trevalux {

inline constexpr const char* kAllocationFailure = "av_mallocz fail";

// APointer, unless it is null.
template <typename T> T* CheckAllocation(T* APointer)
{
    if (!APointer)
        throw FFMpegException(kAllocationFailure);
    return APointer;
}

// A library call that allocates and answers with a negative error code when
// it cannot.
inline void CheckAllocation(int AResult)
{
    if (AResult < 0)
        throw FFMpegException(kAllocationFailure);
}

} // namespace trevalux
