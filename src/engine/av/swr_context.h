// Owning pointer for an audio resampler context (swr_alloc_set_opts2 +
// swr_init); releasing it calls the bound swr_free.
//
// Example:
//   SwrContext* raw = nullptr;
//   ff::swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_S16, 44100,
//                           &in_layout, AV_SAMPLE_FMT_FLTP, 44100, 0, nullptr);
//   TSwrContextPtr swr(raw);
//   if (!swr || ff::swr_init(swr.get()) < 0) ...
#pragma once

#include <memory>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

struct TSwrContextDeleter {
    void operator()(SwrContext* AContext) const { ff::swr_free(&AContext); }
};

using TSwrContextPtr = std::unique_ptr<SwrContext, TSwrContextDeleter>;

} // namespace trevalux
