// Audio encoders behind one small interface, driven the way libavcodec's
// send/receive calls are: SendFrame hands over one frame of exactly the
// context's frame_size samples (fewer only for the last one) in the context's
// sample format, ReceivePacket returns the packets that became ready, and a
// null frame flushes. Two implementations exist: libavcodec's own encoders,
// and AMR-NB through libopencore-amrnb (engine/codecs/amrnb_encoder.h), which
// libavcodec lacks in this build.
//
// Ownership: the encoder context belongs to the output stream; the encoder
// only borrows it and must be destroyed before it. The context carries the
// parameters chosen when the stream was created (codec identifier, sample
// rate, channel layout, bit rate, flags); Open completes it with what the
// encoder decides (sample format, frame size, time base, extra data), so that
// avcodec_parameters_from_context describes the packets for the muxer
// whichever implementation produced them.
//
// Example:
//   std::unique_ptr<TAudioEncoder> enc = CreateAudioEncoder(ctx);
//   if (!enc) ...                                  // no encoder for ctx->codec_id
//   if (enc->Open(options.Address()) < 0) ...      // parameters refused
//   enc->SendFrame(frame);                         // frame->nb_samples == ctx->frame_size
//   while (enc->ReceivePacket(pkt) == 0) { ...mux...; ff::av_packet_unref(pkt); }
#pragma once

#include <memory>

#include "engine/av/ffmpeg.h"

namespace trevalux {

class TAudioEncoder {
public:
    virtual ~TAudioEncoder() = default;
    TAudioEncoder(const TAudioEncoder&) = delete;
    TAudioEncoder& operator=(const TAudioEncoder&) = delete;

    // Opens the encoder for the context's parameters. AOptions (may be null)
    // holds private options; the ones the encoder did not use come back in it.
    // Returns 0 or a negative library error code.
    virtual int Open(AVDictionary** AOptions) = 0;

    // As avcodec_send_frame: 0, AVERROR(EAGAIN) when packets must be received
    // first, AVERROR_EOF after the flush, other negative codes on errors.
    // AFrame's pts is in the context's time base; null flushes.
    virtual int SendFrame(const AVFrame* AFrame) = 0;

    // As avcodec_receive_packet: 0 with a packet (pts, dts and duration in the
    // context's time base), AVERROR(EAGAIN) when more input is needed,
    // AVERROR_EOF when flushed and drained.
    virtual int ReceivePacket(AVPacket* APacket) = 0;

    // The encoder's name as the library or the adapter calls it.
    virtual const char* Name() const = 0;

    AVCodecContext* Context() const { return Ctx; }

protected:
    explicit TAudioEncoder(AVCodecContext* AContext)
        : Ctx(AContext)
    {
    }

    AVCodecContext* Ctx; // borrowed, see above
};

// The encoder for AContext->codec_id: the AMR-NB adapter for
// AV_CODEC_ID_AMR_NB (when libopencore-amrnb can be loaded), otherwise the
// encoder the context was allocated for (avcodec_alloc_context3(codec)) or
// else libavcodec's encoder for the identifier. Returns null when there is none (the
// caller reports the unsupported codec). The encoder is created closed.
std::unique_ptr<TAudioEncoder> CreateAudioEncoder(AVCodecContext* AContext);

// True when CreateAudioEncoder would find an encoder for AId.
bool AudioEncoderAvailable(AVCodecID AId);

// The sample format AEncoder is given for ARequested: ARequested itself when
// the encoder lists it or lists none (also for a null encoder), else signed
// 16-bit when it lists that, else its first.
AVSampleFormat ChooseEncoderSampleFormat(const AVCodec* AEncoder, AVSampleFormat ARequested);

} // namespace trevalux
