/*
 * Picks an audio encoder for a codec context: AMR-NB goes to the libopencore-amrnb adapter, and
 * every other identifier to a thin wrapper that forwards Open, SendFrame and ReceivePacket to
 * libavcodec. The wrapper settles the sample format just before avcodec_open2.
 * AudioEncoderAvailable follows the same dispatch without creating anything.
 */
#include "engine/codecs/audio_encoder.h"

#include "engine/binding/ffmpeg_api.h"
#include "engine/codecs/amrnb_encoder.h"

namespace trevalux {

namespace {

// libavcodec's own encoders: the calls go straight to the library.
class TLibavAudioEncoder final : public TAudioEncoder {
public:
    TLibavAudioEncoder(AVCodecContext* AContext, const AVCodec* ACodec)
        : TAudioEncoder(AContext)
        , Codec(ACodec)
    {
    }

    // A sample format the encoder does not take (or none yet) becomes one it
    // takes.
    int Open(AVDictionary** AOptions) override
    {
        // This must come before avcodec_open2, which refuses a sample format the encoder does not
        // list.
        Ctx->sample_fmt = ChooseEncoderSampleFormat(Codec, Ctx->sample_fmt);
        return ff::avcodec_open2(Ctx, Codec, AOptions);
    }
    int SendFrame(const AVFrame* AFrame) override { return ff::avcodec_send_frame(Ctx, AFrame); }
    int ReceivePacket(AVPacket* APacket) override { return ff::avcodec_receive_packet(Ctx, APacket); }
    const char* Name() const override { return Codec->name; }

private:
    const AVCodec* Codec;
};

} // namespace

std::unique_ptr<TAudioEncoder> CreateAudioEncoder(AVCodecContext* AContext)
{
    if (AContext->codec_id == AV_CODEC_ID_AMR_NB)
        return CreateAmrNbEncoder(AContext);
    // A context allocated for one particular encoder opens only with it.
    const AVCodec* codec = AContext->codec ? AContext->codec : ff::avcodec_find_encoder(AContext->codec_id);
    // Rejects a decoder, or a non-audio codec, that the context may have been allocated for.
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO || !ff::av_codec_is_encoder(codec))
        return nullptr;
    return std::make_unique<TLibavAudioEncoder>(AContext, codec);
}

// For an encoder listing fltp and s16, a request for fltp keeps fltp and a request for s32 gets
// s16; an encoder listing only fltp gives fltp for s32.
AVSampleFormat ChooseEncoderSampleFormat(const AVCodec* AEncoder, AVSampleFormat ARequested)
{
    if (!AEncoder || !AEncoder->sample_fmts)
        return ARequested;
    bool has_s16 = false;
    for (const AVSampleFormat* f = AEncoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == ARequested)
            return *f;
        has_s16 = has_s16 || *f == AV_SAMPLE_FMT_S16;
    }
    return has_s16 ? AV_SAMPLE_FMT_S16 : AEncoder->sample_fmts[0];
}

bool AudioEncoderAvailable(AVCodecID AId)
{
    if (AId == AV_CODEC_ID_AMR_NB)
        return AmrNbEncoderAvailable();
    const AVCodec* codec = ff::avcodec_find_encoder(AId);
    return codec && codec->type == AVMEDIA_TYPE_AUDIO;
}

} // namespace trevalux
