// Owning pointer for a FIFO of the libraries' current FIFO API (av_fifo_alloc2;
// elements of a fixed size, bytes when the size is 1); releasing it calls the
// bound av_fifo_freep2.
//
// Example:
//   TFifoPtr fifo(ff::av_fifo_alloc2(1024, 1, AV_FIFO_FLAG_AUTO_GROW));
//   ff::av_fifo_write(fifo.get(), data, size);
#pragma once

#include <memory>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

struct TFifoDeleter {
    void operator()(AVFifo* AFifo) const { ff::av_fifo_freep2(&AFifo); }
};

using TFifoPtr = std::unique_ptr<AVFifo, TFifoDeleter>;

} // namespace trevalux
