// Owning pointer for an input format context: one from avformat_alloc_context
// that is not opened yet, or one that avformat_open_input opened. Releasing
// either closes the demuxer and its file (avformat_close_input).
//
// avformat_open_input frees the context it was given when it fails, so hand
// it the released pointer and take the result back:
//   TInputContextPtr ctx(ff::avformat_alloc_context());
//   AVFormatContext* raw = ctx.release();
//   int err = ff::avformat_open_input(&raw, name, fmt, &dict);
//   ctx.reset(raw);   // nullptr after a failure
#pragma once

#include <memory>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

struct TInputContextDeleter {
    void operator()(AVFormatContext* AContext) const { ff::avformat_close_input(&AContext); }
};

using TInputContextPtr = std::unique_ptr<AVFormatContext, TInputContextDeleter>;

} // namespace trevalux
