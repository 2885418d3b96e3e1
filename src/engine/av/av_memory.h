// Owning pointer for memory the media libraries allocate for the caller with
// av_malloc (for example the text av_opt_get returns); releasing it calls the
// bound av_free.
//
// Example:
//   uint8_t* raw = nullptr;
//   if (ff::av_opt_get(obj, "b", 0, &raw) >= 0) {
//       TAvMemoryPtr<uint8_t> text(raw);
//       ...
//   }
#pragma once

#include <memory>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

struct TAvMemoryDeleter {
    void operator()(void* AData) const { ff::av_free(AData); }
};

template <typename T> using TAvMemoryPtr = std::unique_ptr<T, TAvMemoryDeleter>;

} // namespace trevalux
