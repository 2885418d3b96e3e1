// Encoder lookup by name through the successor table, and what a missing
// libopencore-amrnb changes (only libamr_nb) and does not change.
#include <gtest/gtest.h>

#include <string>

#include "engine/av/codec_objects.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/library_loader.h"
#include "engine/codecs/amrnb_encoder.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/transcode/encoder_names.h"
#include "support/test_support.h"

using namespace trevalux;

namespace {

// The lookup as a pass or a failure with its text (FindEncoderId throws), so
// that one table holds both outcomes.
bool LookUpEncoder(const std::string& AName, AVMediaType AType, AVCodecID& AId, std::string& AError)
{
    // FindEncoderId either returns an id or throws FFMpegException, and this turns both outcomes
    // into a bool plus the exception text, so one table row can describe a pass or a failure.
    try {
        AId = FindEncoderId(AName, AType);
        return true;
    } catch (const FFMpegException& e) {
        // The caller seeds the id with AV_CODEC_ID_PROBE. Resetting it here is what makes every
        // failing row read AV_CODEC_ID_NONE, as the table expects.
        AId = AV_CODEC_ID_NONE;
        AError = e.what();
        return false;
    }
}

// Points the adapter at another file for one test and back afterwards.
class TAmrNbFileName {
public:
    // The destructor puts back kAmrNbLibraryFileName even when an ASSERT leaves the test early, so
    // later tests still find the real library.
    explicit TAmrNbFileName(const std::string& AName) { SetAmrNbLibraryFileName(AName); }
    ~TAmrNbFileName() { SetAmrNbLibraryFileName(kAmrNbLibraryFileName); }
    // Copying is deleted so that the restore in the destructor runs once per redirect.
    TAmrNbFileName(const TAmrNbFileName&) = delete;
    TAmrNbFileName& operator=(const TAmrNbFileName&) = delete;
};

class EncoderNamesTest : public ::testing::Test {
protected:
    // Each test binds the libraries first, because the lookups and context allocations below go
    // through them.
    void SetUp() override { test::BindLibrariesForTests(); }
};

} // namespace

TEST_F(EncoderNamesTest, LooksUpEncodersThroughTheSuccessorTable)
{
    // The table expects libamr_nb to resolve to AMR_NB, which holds only while the adapter's
    // library loads.
    if (!AmrNbEncoderAvailable())
        GTEST_SKIP() << "libopencore-amrnb not installed";
    // A row passes exactly when Error is null. An empty name passes with AV_CODEC_ID_NONE. A name
    // that exists for the other media type fails with "Invalid encoder type", and a name with no
    // encoder fails with "Unknown encoder". libfaac resolves through its successor to AAC.
    struct {
        const char* Name;
        AVMediaType Type;
        AVCodecID Id; // when found
        const char* Error; // when not
    } cases[] = {
        {"", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE, nullptr},
        {"libfaac", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, nullptr},
        {"libamr_nb", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AMR_NB, nullptr},
        {"aac", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, nullptr},
        {"libmp3lame", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3, nullptr},
        {"mpeg4", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4, nullptr},
        {"libx264", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, nullptr},
        {"libfaac", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE, "Invalid encoder type 'libfaac'"},
        {"libamr_nb", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE, "Invalid encoder type 'libamr_nb'"},
        {"mpeg4", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE, "Invalid encoder type 'mpeg4'"},
        {"amrnb", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE, "Unknown encoder 'amrnb'"}, // a decoder only
        {"nosuchcodec", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE, "Unknown encoder 'nosuchcodec'"},
    };
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the row, e.g. "libfaac as video".
        SCOPED_TRACE(std::string(c.Name) + " as " + ff::av_get_media_type_string(c.Type));
        // Every row expects something other than PROBE, so a lookup that neither sets nor resets
        // the id shows up as a mismatch.
        AVCodecID id = AV_CODEC_ID_PROBE;
        std::string error;
        bool ok = LookUpEncoder(c.Name, c.Type, id, error);
        EXPECT_EQ(ok, c.Error == nullptr);
        EXPECT_EQ(id, c.Id);
        // A passing lookup must leave the error text untouched, because it is compared with "".
        EXPECT_EQ(error, c.Error ? c.Error : "");
    }
}

TEST_F(EncoderNamesTest, TheSuccessorsOpenAsEncoders)
{
    // libfaac's successor runs through the same audio-encoder interface as
    // the adapter; the sample format follows what the encoder takes.
    TEncoderFound found;
    // FindEncoderByName follows the same successor table, so found.Codec is the encoder that
    // stands in for libfaac.
    ASSERT_TRUE(FindEncoderByName("libfaac", found));
    TCodecContextPtr ctx(ff::avcodec_alloc_context3(found.Codec));
    ctx->sample_rate = 44100;
    ctx->bit_rate = 128000;
    ff::av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->time_base = {1, 44100};
    // CreateAudioEncoder chooses from the context's codec. The name "aac" shows that the successor
    // was picked, not a libfaac encoder.
    std::unique_ptr<TAudioEncoder> enc = CreateAudioEncoder(ctx.get());
    ASSERT_TRUE(enc);
    EXPECT_STREQ(enc->Name(), "aac");
    // Open fills in sample_fmt and frame_size on the context, which the frames below copy rather
    // than hard-code.
    ASSERT_EQ(enc->Open(nullptr), 0);
    EXPECT_EQ(ctx->sample_fmt, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(ctx->frame_size, 1024);

    TPacketPtr pkt(ff::av_packet_alloc());
    int packets = 0;
    // Ten frames of 1024 samples, each filled with 0.25. FLTP is planar, so each channel has its
    // own data[ch] plane of floats.
    for (int n = 0; n < 10; ++n) {
        TFramePtr frame(ff::av_frame_alloc());
        frame->format = ctx->sample_fmt;
        frame->nb_samples = ctx->frame_size;
        frame->sample_rate = 44100;
        ff::av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        ASSERT_EQ(ff::av_frame_get_buffer(frame.get(), 0), 0);
        for (int ch = 0; ch < 2; ++ch)
            std::fill_n(reinterpret_cast<float*>(frame->data[ch]), frame->nb_samples, 0.25f);
        // Pts counts samples to match the 1/44100 time base, so frame 3 starts at 3 * 1024 = 3072.
        frame->pts = int64_t {n} * ctx->frame_size;
        ASSERT_EQ(enc->SendFrame(frame.get()), 0);
        // An encoder may hold frames back, so a send that yields no packet is normal. Packets are
        // drained after every send.
        while (enc->ReceivePacket(pkt.get()) == 0) {
            ++packets;
            // Unref empties the packet so ReceivePacket can fill the same one again.
            ff::av_packet_unref(pkt.get());
        }
    }
    // A null frame starts the flush that releases the frames the encoder still holds.
    ASSERT_EQ(enc->SendFrame(nullptr), 0);
    int err;
    while ((err = enc->ReceivePacket(pkt.get())) == 0) {
        ++packets;
        ff::av_packet_unref(pkt.get());
    }
    // The drain must stop on end of stream, not on some other error.
    EXPECT_EQ(err, AVERROR_EOF);
    EXPECT_EQ(packets, 11) << "10 frames and the encoder's delay";
}

TEST_F(EncoderNamesTest, AMissingAmrLibraryMakesOnlyThatEncoderUnknown)
{
    // An encoder created while the library was there keeps working after.
    TCodecContextPtr early_ctx(ff::avcodec_alloc_context3(nullptr));
    early_ctx->codec_type = AVMEDIA_TYPE_AUDIO;
    early_ctx->codec_id = AV_CODEC_ID_AMR_NB;
    early_ctx->sample_rate = 8000;
    ff::av_channel_layout_default(&early_ctx->ch_layout, 1);
    // This encoder is created before the redirect; it is what the later steps show keeps working.
    std::unique_ptr<TAudioEncoder> early = CreateAudioEncoder(early_ctx.get());
    if (!early)
        GTEST_SKIP() << "libopencore-amrnb not installed";

    {
        // The inner block ends the redirect through the destructor before the checks after it.
        TAmrNbFileName missing("libopencore-amrnb-not-here.so.0");
        EXPECT_FALSE(AmrNbEncoderAvailable());
        // The error text has to name the file that failed to load; it is printed if the check
        // fails.
        EXPECT_NE(AmrNbLibraryError().find("libopencore-amrnb-not-here.so.0"), std::string::npos)
            << AmrNbLibraryError();

        AVCodecID id = AV_CODEC_ID_NONE;
        std::string error;
        EXPECT_FALSE(LookUpEncoder("libamr_nb", AVMEDIA_TYPE_AUDIO, id, error));
        // With its library gone, libamr_nb reads as an unknown encoder, not as one of the wrong
        // type.
        EXPECT_EQ(error, "Unknown encoder 'libamr_nb'");
        EXPECT_FALSE(AudioEncoderAvailable(AV_CODEC_ID_AMR_NB));
        TCodecContextPtr ctx(ff::avcodec_alloc_context3(nullptr));
        ctx->codec_id = AV_CODEC_ID_AMR_NB;
        EXPECT_FALSE(CreateAudioEncoder(ctx.get()));

        // Nothing else is affected.
        EXPECT_TRUE(LibrariesLoaded());
        error.clear();
        EXPECT_TRUE(LookUpEncoder("libfaac", AVMEDIA_TYPE_AUDIO, id, error)) << error;
        EXPECT_EQ(id, AV_CODEC_ID_AAC);
        EXPECT_TRUE(AudioEncoderAvailable(AV_CODEC_ID_MP2));

        // The early encoder is opened only now, under the redirect. It opens, takes one mono S16
        // frame of kAmrNbFrameSamples zeros, and returns a packet straight away.
        ASSERT_EQ(early->Open(nullptr), 0);
        TFramePtr frame(ff::av_frame_alloc());
        frame->format = AV_SAMPLE_FMT_S16;
        frame->nb_samples = kAmrNbFrameSamples;
        ff::av_channel_layout_default(&frame->ch_layout, 1);
        ASSERT_EQ(ff::av_frame_get_buffer(frame.get(), 0), 0);
        std::fill_n(reinterpret_cast<int16_t*>(frame->data[0]), kAmrNbFrameSamples, int16_t {0});
        frame->pts = 0;
        EXPECT_EQ(early->SendFrame(frame.get()), 0);
        TPacketPtr pkt(ff::av_packet_alloc());
        EXPECT_EQ(early->ReceivePacket(pkt.get()), 0);
    }

    // Back under its own name, the library is found again.
    EXPECT_TRUE(AmrNbEncoderAvailable());
    AVCodecID id = AV_CODEC_ID_NONE;
    std::string error;
    EXPECT_TRUE(LookUpEncoder("libamr_nb", AVMEDIA_TYPE_AUDIO, id, error)) << error;
    EXPECT_EQ(id, AV_CODEC_ID_AMR_NB);
}
