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
    // alone). Safe to call more than once. The library's result: negative
    // when the last bytes could not be written or the system refused the
    // close (some file systems report a full disk only then).
    static int CloseOutputByteStream(AVFormatContext* AContext)
    {
        if (!AContext || !AContext->pb)
            return 0;
        if (AContext->flags & AVFMT_FLAG_CUSTOM_IO)
            return 0;
        if (AContext->oformat && (AContext->oformat->flags & AVFMT_NOFILE))
            return 0;
        return ff::avio_closep(&AContext->pb);
    }
};

using TOutputContextPtr = std::unique_ptr<AVFormatContext, TOutputContextDeleter>;

} // namespace trevalux
