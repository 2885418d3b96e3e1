// The AMR-NB adapter end to end: a 1 kHz tone encoded at every bit rate,
// muxed into the 3GPP containers, reopened with the bound libraries, decoded
// by the test-media inspector and described by mediainfo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/av/codec_objects.h"
#include "engine/av/input_context.h"
#include "engine/av/output_context.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/codecs/amrnb_encoder.h"
#include "support/test_support.h"
#include "testmedia.h"

using namespace trevalux;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The context is allocated with no codec and holds only the fields the adapter reads. By default
// it gets the AMR-NB sample rate and mono, so only the refusal test passes other values.
TCodecContextPtr AmrContext(int64_t ABitRate, int ASampleRate = kAmrNbSampleRate, int AChannels = 1)
{
    TCodecContextPtr ctx(ff::avcodec_alloc_context3(nullptr));
    ctx->codec_type = AVMEDIA_TYPE_AUDIO;
    ctx->codec_id = AV_CODEC_ID_AMR_NB;
    ctx->sample_rate = ASampleRate;
    ctx->bit_rate = ABitRate;
    ff::av_channel_layout_default(&ctx->ch_layout, AChannels);
    return ctx;
}

// One frame of a 1 kHz sine at 8 kHz, ANumSamples long, starting at sample AFirst.
TFramePtr ToneFrame(int64_t AFirst, int ANumSamples, AVSampleFormat AFormat = AV_SAMPLE_FMT_S16)
{
    // Alignment 0 lets the library choose it. EXPECT rather than ASSERT is used because ASSERT
    // cannot return from a function that returns a value.
    TFramePtr frame(ff::av_frame_alloc());
    frame->format = AFormat;
    frame->nb_samples = ANumSamples;
    frame->sample_rate = kAmrNbSampleRate;
    ff::av_channel_layout_default(&frame->ch_layout, 1);
    EXPECT_EQ(ff::av_frame_get_buffer(frame.get(), 0), 0);
    // Only S16 frames get samples. Frames in other formats keep whatever their buffers hold, which
    // is enough for a frame that is meant to be refused.
    if (AFormat == AV_SAMPLE_FMT_S16) {
        auto* s = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int i = 0; i < ANumSamples; ++i)
            s[i] = static_cast<int16_t>(
                12000 * std::sin(2 * kPi * 1000.0 * double(AFirst + i) / kAmrNbSampleRate));
    }
    // The time stamp counts samples, matching the encoder's 1/8000 time base.
    frame->pts = AFirst;
    return frame;
}

// mediainfo's view of the first audio track: "format|rate|channels|duration ms",
// or nothing when mediainfo is not installed.
std::string MediaInfoAudio(const std::string& APath)
{
    // The template prints four fields of the audio track; the path is single-quoted for the shell
    // and stderr is discarded.
    std::string cmd = "mediainfo --Inform='Audio;%Format%|%SamplingRate%|%Channel(s)%|%Duration%' '" + APath
        + "' 2>/dev/null";
    // pclose as the deleter closes the pipe on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe.get()))
        out += buf;
    // Strips the trailing line ends so the last field parses as a plain number.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

bool MediaInfoInstalled()
{
    // std::system returns 0 only when command -v finds the program.
    return std::system("command -v mediainfo >/dev/null 2>&1") == 0;
}

class AmrNbTest : public ::testing::Test {
protected:
    // Libraries are bound first because the availability check goes through them; the test is
    // skipped rather than failed when the AMR library is absent.
    void SetUp() override
    {
        test::BindLibrariesForTests();
        if (!AmrNbEncoderAvailable())
            GTEST_SKIP() << "libopencore-amrnb not installed: " << AmrNbLibraryError();
    }
};

} // namespace

TEST(AmrNbMode, ChosenFromTheRequestedBitRate)
{
    struct {
        int64_t Requested;
        int BitRate;
    } cases[] = {
        {4750, 4750}, {5150, 5150}, {5900, 5900}, {6700, 6700}, {7400, 7400}, {7950, 7950}, {10200, 10200},
        {12200, 12200}, // every exact rate
        {12199, 10200}, {7500, 7400}, {5000, 4750}, // between: the one below
        {128000, 12200}, {0, 4750}, {1000, 4750}, {-1, 4750}, // outside the range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Requested);
        // The chosen mode is the highest one not above the request, or the lowest when the request
        // is below every mode: 7500 gives 7400 and 1000 gives 4750.
        EXPECT_EQ(AmrNbModeForBitRate(c.Requested).BitRate, c.BitRate);
    }
    // The index of each table entry equals its mode number, which the packet header check below
    // relies on.
    for (size_t i = 0; i < kAmrNbModes.size(); ++i)
        EXPECT_EQ(kAmrNbModes[i].Mode, static_cast<int>(i));
}

struct TMuxCase {
    int BitRate;
    const char* Extension;
};

class AmrNbMuxTest : public AmrNbTest, public ::testing::WithParamInterface<TMuxCase> { };

// 8080 samples: 50 whole frames and a short last one that is padded with
// silence, so 51 packets of 160 samples = 1.02 s.
TEST_P(AmrNbMuxTest, EncodesMuxesAndReopens)
{
    const TMuxCase& c = GetParam();
    // 8080 = 50 × 160 + 80, so the last frame holds 80 samples.
    constexpr int kTotalSamples = 8080;
    constexpr int kPackets = 51;
    test::TTempDir dir;
    const std::string path = dir.File(std::string("tone.") + c.Extension);

    TCodecContextPtr ctx = AmrContext(c.BitRate);
    std::unique_ptr<TAudioEncoder> enc = CreateAudioEncoder(ctx.get());
    ASSERT_TRUE(enc);
    EXPECT_STREQ(enc->Name(), kAmrNbEncoderName);
    // Open writes the sample format, frame size, time base and the snapped bit rate back into the
    // context, which the checks below read.
    ASSERT_EQ(enc->Open(nullptr), 0);
    EXPECT_EQ(ctx->bit_rate, c.BitRate);
    EXPECT_EQ(ctx->sample_fmt, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(ctx->frame_size, kAmrNbFrameSamples);
    EXPECT_EQ(ctx->time_base.num, 1);
    EXPECT_EQ(ctx->time_base.den, 8000);
    const TAmrNbMode& mode = AmrNbModeForBitRate(c.BitRate);

    AVFormatContext* raw_out = nullptr;
    // The muxer is chosen from the file name's extension: 3gp, 3g2 or amr.
    ASSERT_GE(ff::avformat_alloc_output_context2(&raw_out, nullptr, nullptr, path.c_str()), 0);
    TOutputContextPtr out(raw_out);
    AVStream* st = ff::avformat_new_stream(out.get(), nullptr);
    ASSERT_TRUE(st);
    ASSERT_GE(ff::avcodec_parameters_from_context(st->codecpar, ctx.get()), 0);
    EXPECT_EQ(st->codecpar->codec_id, AV_CODEC_ID_AMR_NB);
    EXPECT_EQ(st->codecpar->sample_rate, 8000);
    EXPECT_EQ(st->codecpar->ch_layout.nb_channels, 1);
    EXPECT_EQ(st->codecpar->frame_size, 160);
    // The muxer may change the stream time base in write_header, which is why each packet is
    // rescaled before it is written.
    st->time_base = ctx->time_base;
    ASSERT_GE(ff::avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(ff::avformat_write_header(out.get(), nullptr), 0);

    TPacketPtr pkt(ff::av_packet_alloc());
    int packets = 0;
    // Pulls packets until ReceivePacket fails, checking and writing each one, and returns the code
    // that ended the loop. That code is EAGAIN after an ordinary frame and EOF after the flush.
    auto drain = [&]() {
        int err;
        while ((err = enc->ReceivePacket(pkt.get())) == 0) {
            EXPECT_EQ(pkt->size, mode.PacketBytes);
            // The first byte is the frame header: the mode in bits 3 to 6 plus bit 0x04. For
            // example, mode 7 (12200 bit/s) gives 0x3C.
            EXPECT_EQ(pkt->data[0], (mode.Mode << 3) | 0x04) << "frame header of packet " << packets;
            // Packet n starts at sample n × 160, whatever the frame sizes sent.
            EXPECT_EQ(pkt->pts, int64_t {packets} * kAmrNbFrameSamples);
            EXPECT_EQ(pkt->duration, kAmrNbFrameSamples);
            pkt->stream_index = st->index;
            ff::av_packet_rescale_ts(pkt.get(), ctx->time_base, st->time_base);
            EXPECT_EQ(ff::av_interleaved_write_frame(out.get(), pkt.get()), 0);
            ++packets;
        }
        return err;
    };
    // The loop sends 51 frames; the last holds min(160, 8080 − 8000) = 80 samples.
    for (int first = 0; first < kTotalSamples; first += kAmrNbFrameSamples) {
        TFramePtr frame = ToneFrame(first, std::min(kAmrNbFrameSamples, kTotalSamples - first));
        ASSERT_EQ(enc->SendFrame(frame.get()), 0);
        ASSERT_EQ(drain(), AVERROR(EAGAIN));
    }
    // A null frame starts the flush, after which drain must end with EOF.
    ASSERT_EQ(enc->SendFrame(nullptr), 0);
    EXPECT_EQ(drain(), AVERROR_EOF);
    ASSERT_EQ(ff::av_write_trailer(out.get()), 0);
    // The output context is released before the same file is reopened below.
    out.reset();
    EXPECT_EQ(packets, kPackets);

    // Reopened with the bound libraries.
    {
        AVFormatContext* raw_in = nullptr;
        ASSERT_EQ(ff::avformat_open_input(&raw_in, path.c_str(), nullptr, nullptr), 0);
        TInputContextPtr in(raw_in);
        ASSERT_GE(ff::avformat_find_stream_info(in.get(), nullptr), 0);
        ASSERT_EQ(in->nb_streams, 1u);
        const AVCodecParameters* par = in->streams[0]->codecpar;
        EXPECT_EQ(par->codec_type, AVMEDIA_TYPE_AUDIO);
        EXPECT_STREQ(ff::avcodec_get_name(par->codec_id), "amr_nb");
        EXPECT_EQ(par->sample_rate, 8000);
        EXPECT_EQ(par->ch_layout.nb_channels, 1);
        int read = 0;
        while (ff::av_read_frame(in.get(), pkt.get()) == 0) {
            ++read;
            ff::av_packet_unref(pkt.get());
        }
        EXPECT_EQ(read, kPackets);
        // The duration is in AV_TIME_BASE units: 51 × 160 / 8000 = 1.02 s, with about one frame
        // (0.02 s) of tolerance.
        EXPECT_NEAR(in->duration / double(AV_TIME_BASE), 1.02, 0.021);
    }

    // Decoded by the inspector: all samples there, and still a 1 kHz tone.
    testmedia::ProbeOptions opts;
    opts.audio_levels = true;
    testmedia::MediaInfo info = testmedia::Probe(path, opts);
    ASSERT_TRUE(info.ok) << info.error;
    const testmedia::StreamInfo* audio = info.Audio();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->codec, "amr_nb");
    EXPECT_EQ(audio->decode_errors, 0);
    // 51 × 160 = 8160 samples, more than the 8080 sent because the last frame is padded.
    EXPECT_EQ(audio->samples, int64_t {kPackets} * kAmrNbFrameSamples);
    ASSERT_EQ(audio->channel_frequency.size(), 1u);
    EXPECT_NEAR(audio->channel_frequency[0], 1000.0, 50.0);
    EXPECT_GT(audio->channel_rms[0], 0.1);

    if (MediaInfoInstalled()) {
        std::string mi = MediaInfoAudio(path);
        SCOPED_TRACE(mi);
        // Checks that the line begins with the format, rate and channels; the duration is left to
        // the next check.
        EXPECT_EQ(mi.rfind("AMR|8000|1|", 0), 0u);
        // The last field is the duration in milliseconds: 1020 for 1.02 s, give or take one frame.
        EXPECT_NEAR(std::atof(mi.substr(mi.rfind('|') + 1).c_str()), 1020.0, 21.0);
    }
}

// Eight rates in 3gp, two in 3g2 and one raw amr file. The name generator gives names such as
// "3gp_12200".
INSTANTIATE_TEST_SUITE_P(Rates, AmrNbMuxTest,
    ::testing::Values(TMuxCase {4750, "3gp"}, TMuxCase {5150, "3gp"}, TMuxCase {5900, "3gp"},
        TMuxCase {6700, "3gp"}, TMuxCase {7400, "3gp"}, TMuxCase {7950, "3gp"}, TMuxCase {10200, "3gp"},
        TMuxCase {12200, "3gp"}, TMuxCase {12200, "3g2"}, TMuxCase {7400, "3g2"}, TMuxCase {4750, "amr"}),
    [](const ::testing::TestParamInfo<TMuxCase>& p) {
        return std::string(p.param.Extension) + "_" + std::to_string(p.param.BitRate);
    });

TEST_F(AmrNbTest, RefusesParametersItCannotEncode)
{
    struct {
        int SampleRate;
        int Channels;
    } cases[] = {{16000, 1}, {44100, 1}, {8000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.SampleRate) + " Hz, " + std::to_string(c.Channels) + " channels");
        TCodecContextPtr ctx = AmrContext(12200, c.SampleRate, c.Channels);
        std::unique_ptr<TAudioEncoder> enc = CreateAudioEncoder(ctx.get());
        ASSERT_TRUE(enc);
        EXPECT_LT(enc->Open(nullptr), 0);
        TFramePtr frame = ToneFrame(0, kAmrNbFrameSamples);
        // After a failed Open the encoder must still refuse frames rather than accept them.
        EXPECT_LT(enc->SendFrame(frame.get()), 0) << "a closed encoder takes no frames";
    }
}

TEST_F(AmrNbTest, FollowsTheSendReceiveContract)
{
    TCodecContextPtr ctx = AmrContext(7400);
    std::unique_ptr<TAudioEncoder> enc = CreateAudioEncoder(ctx.get());
    ASSERT_TRUE(enc);
    ASSERT_EQ(enc->Open(nullptr), 0);
    TPacketPtr pkt(ff::av_packet_alloc());

    // With nothing sent, no packet can be pending.
    EXPECT_EQ(enc->ReceivePacket(pkt.get()), AVERROR(EAGAIN)) << "nothing sent yet";
    // Frames the encoder cannot take: wrong sample format, too long, empty.
    EXPECT_EQ(enc->SendFrame(ToneFrame(0, 160, AV_SAMPLE_FMT_FLTP).get()), AVERROR(EINVAL));
    EXPECT_EQ(enc->SendFrame(ToneFrame(0, 161).get()), AVERROR(EINVAL));

    // A frame without time stamp gets the running sample position.
    TFramePtr frame = ToneFrame(0, 160);
    // Without a time stamp the encoder uses its own count of samples taken so far.
    frame->pts = AV_NOPTS_VALUE;
    ASSERT_EQ(enc->SendFrame(frame.get()), 0);
    // Only one packet is held at a time, so a second frame is refused until the first packet is
    // received.
    EXPECT_EQ(enc->SendFrame(frame.get()), AVERROR(EAGAIN)) << "the pending packet must be taken first";
    ASSERT_EQ(enc->ReceivePacket(pkt.get()), 0);
    // The first packet starts at sample 0 and is marked as a key packet.
    EXPECT_EQ(pkt->pts, 0);
    EXPECT_TRUE(pkt->flags & AV_PKT_FLAG_KEY);
    ff::av_packet_unref(pkt.get());
    ASSERT_EQ(enc->SendFrame(frame.get()), 0);
    ASSERT_EQ(enc->ReceivePacket(pkt.get()), 0);
    // 160 follows from the running count: the frame refused with EAGAIN did not advance it.
    EXPECT_EQ(pkt->pts, 160);
    ff::av_packet_unref(pkt.get());

    ASSERT_EQ(enc->SendFrame(nullptr), 0);
    // After the flush, receiving gives EOF, and both further frames and further flushes are
    // refused with EOF.
    EXPECT_EQ(enc->ReceivePacket(pkt.get()), AVERROR_EOF);
    EXPECT_EQ(enc->SendFrame(frame.get()), AVERROR_EOF);
    EXPECT_EQ(enc->SendFrame(nullptr), AVERROR_EOF);
}
