// Owning pointer for a bare format context from avformat_alloc_context that
// never opens a file: it only holds format-level option values. Opened inputs
// and outputs have their own owners (input_context.h, output_context.h),
// because releasing them also closes their files.
#pragma once

#include <memory>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

struct TFormatContextDeleter {
    void operator()(AVFormatContext* AContext) const { ff::avformat_free_context(AContext); }
};

using TFormatContextPtr = std::unique_ptr<AVFormatContext, TFormatContextDeleter>;

} // namespace trevalux
