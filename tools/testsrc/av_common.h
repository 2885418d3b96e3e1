// Internal to the test-media library: the media library headers, owning
// pointers for their objects and small helpers shared by the writer and the
// inspector. The generator links the libraries directly (unlike the engine).
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "testmedia.h"

namespace trevalux::testmedia::detail {

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct DictDeleter {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// Owns an input context opened with avformat_open_input.
class InputContext {
public:
    InputContext() = default;
    ~InputContext() { avformat_close_input(&ctx_); }
    InputContext(const InputContext&) = delete;
    InputContext& operator=(const InputContext&) = delete;
    AVFormatContext* get() const { return ctx_; }
    AVFormatContext** out() { return &ctx_; }

private:
    AVFormatContext* ctx_ = nullptr;
};

// Owns an output context and the file it writes to.
class OutputContext {
public:
    OutputContext() = default;
    ~OutputContext()
    {
        if (ctx_) {
            if (ctx_->pb && !(ctx_->oformat->flags & AVFMT_NOFILE))
                avio_closep(&ctx_->pb);
            avformat_free_context(ctx_);
        }
    }
    OutputContext(const OutputContext&) = delete;
    OutputContext& operator=(const OutputContext&) = delete;
    AVFormatContext* get() const { return ctx_; }
    AVFormatContext** out() { return &ctx_; }
    // Closes the file (flushing it); returns the library's result.
    int CloseFile() { return ctx_ && ctx_->pb ? avio_closep(&ctx_->pb) : 0; }

private:
    AVFormatContext* ctx_ = nullptr;
};

inline std::string AvError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// 8-bit YUV with one plane per component (yuv420p, yuv422p, yuvj444p ...):
// the layout the writer draws and the inspector measures without converting.
inline bool IsPlanarYuv8(AVPixelFormat fmt)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    return d && d->nb_components == 3 && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))
        && (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->comp[0].depth == 8 && d->comp[0].plane == 0
        && d->comp[1].plane == 1 && d->comp[2].plane == 2 && d->comp[0].step == 1;
}

inline Rational FromAv(AVRational r)
{
    return {r.num, r.den};
}
inline AVRational ToAv(Rational r)
{
    return {r.num, r.den};
}

} // namespace trevalux::testmedia::detail
