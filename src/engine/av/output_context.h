// Owning pointer for an output format context (avformat_alloc_output_context2)
// together with the byte stream it writes to, when one was opened for it.
#pragma once

#include <memory>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

struct TOutputContextDeleter {
    void operator()(AVFormatContext* AContext) const
    {
        CloseOutputByteStream(AContext);
        ff::avformat_free_context(AContext);
    }

    // Closes the file the context writes to, when the context opened one
    // itself (formats that write no file and caller-supplied I/O are left
    // alone). Safe to call more than once.
    static void CloseOutputByteStream(AVFormatContext* AContext)
    {
        if (!AContext || !AContext->pb)
            return;
        if (AContext->flags & AVFMT_FLAG_CUSTOM_IO)
            return;
        if (AContext->oformat && (AContext->oformat->flags & AVFMT_NOFILE))
            return;
        ff::avio_closep(&AContext->pb);
    }
};

using TOutputContextPtr = std::unique_ptr<AVFormatContext, TOutputContextDeleter>;

} // namespace trevalux
