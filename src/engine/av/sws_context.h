// Owning pointer for a scaler context (sws_getContext, sws_getCachedContext,
// sws_alloc_context); releasing it calls the bound sws_freeContext.
//
// Example:
//   TSwsContextPtr sws(ff::sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P,
//                                         SWS_BICUBIC, nullptr, nullptr, nullptr));
#pragma once

#include <memory>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

struct TSwsContextDeleter {
    void operator()(SwsContext* AContext) const { ff::sws_freeContext(AContext); }
};

using TSwsContextPtr = std::unique_ptr<SwsContext, TSwsContextDeleter>;

} // namespace trevalux
