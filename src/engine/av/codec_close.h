// Closes an open codec context without freeing it: the context belongs to
// whoever created it (a file's stream entry) and is freed with it later.
// Calling it on a context that is not open does nothing.
#pragma once

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

inline void CloseCodecContext(AVCodecContext* AContext)
{
    if (AContext)
        ff::avcodec_close(AContext);
}

} // namespace trevalux
