// The rules that decide an output file's streams and fill their encoder
// contexts, checked against the installed muxers and encoders.
#include <gtest/gtest.h>

#include <string>

#include "engine/av/codec_objects.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/transcode/output_rules.h"
#include "support/test_support.h"

using namespace trevalux;

namespace {

// Runs test::BindLibrariesForTests before every test, since each test below calls into the
// libraries through ff::.
class OutputRulesTest : public ::testing::Test {
protected:
    void SetUp() override { test::BindLibrariesForTests(); }
};

// Renders a rational as num/den so a mismatch prints readably, e.g. {24000, 1001} gives
// "24000/1001"; the comparison is textual, so {2, 2} and {1, 1} count as different.
std::string Str(AVRational R)
{
    return std::to_string(R.num) + "/" + std::to_string(R.den);
}

// Starts from {0, 0} and parses texts such as "29.97" or "30000/1001"; a failed parse is a
// non-fatal expectation naming the text, and r is returned either way.
AVRational ParseRate(const char* AText)
{
    AVRational r {0, 0};
    EXPECT_GE(ff::av_parse_video_rate(&r, AText), 0) << AText;
    return r;
}

} // namespace

TEST_F(OutputRulesTest, StreamChoiceFollowsFormatNamesAndInputs)
{
    using TInputs = std::optional<TInputMediaTypes>;
    // none stands for no opened input, so only the format's defaults and the request count.
    const TInputs none;
    const TInputs audio_only = TInputMediaTypes {false, true, false};
    const TInputs video_audio = TInputMediaTypes {true, true, false};
    const TInputs all = TInputMediaTypes {true, true, true};
    struct {
        const char* File;
        TStreamRequest Request;
        TInputs Inputs;
        bool Video, Audio, Subtitle;
    } cases[] = {
        // The format's defaults when no input is open.
        {"x.mp4", {}, none, true, true, false},
        {"x.wav", {}, none, false, true, false},
        // Only what some input holds: an audio-only input gives an mp4 audio only.
        {"x.mp4", {}, audio_only, false, true, false},
        {"x.mp4", {}, video_audio, true, true, false},
        // A named codec or a copy adds a type the format has no default for...
        {"x.wav", {.VideoCodecNamed = true}, video_audio, true, true, false},
        {"x.wav", {.VideoCopy = true}, video_audio, true, true, false},
        {"x.mp4", {.SubtitleCodecNamed = true}, all, true, true, true},
        // ...but not one no input has.
        {"x.wav", {.VideoCodecNamed = true}, audio_only, false, true, false},
        {"x.mp4", {.SubtitleCodecNamed = true}, video_audio, true, true, false},
        // Disabled types are never created.
        {"x.mp4", {.VideoDisabled = true}, video_audio, false, true, false},
        {"x.mp4", {.AudioDisabled = true}, none, true, false, false},
        {"x.mp4", {.SubtitleCodecNamed = true, .SubtitleDisabled = true}, all, true, true, false},
    };
    for (const auto& c : cases) {
        // The muxer is guessed from the file name's extension alone, so x.mp4 and x.wav pick the
        // mp4 and wav formats.
        const AVOutputFormat* fmt = ff::av_guess_format(nullptr, c.File, nullptr);
        ASSERT_TRUE(fmt) << c.File;
        TOutputStreamChoice got = ChooseOutputStreams(*fmt, c.Request, c.Inputs);
        // &c - cases is the case's index within the table.
        SCOPED_TRACE(std::string(c.File) + " case " + std::to_string(&c - cases));
        EXPECT_EQ(got.Video, c.Video);
        EXPECT_EQ(got.Audio, c.Audio);
        EXPECT_EQ(got.Subtitle, c.Subtitle);
    }
}

TEST_F(OutputRulesTest, NearestSupportedRate)
{
    // Each list ends with {0, 0}, the terminator of libavcodec's supported_framerates lists; empty
    // holds only that terminator.
    const AVRational film[] = {{24000, 1001}, {24, 1}, {0, 0}};
    const AVRational two[] = {{24, 1}, {26, 1}, {0, 0}};
    const AVRational two_reversed[] = {{26, 1}, {24, 1}, {0, 0}};
    const AVRational empty[] = {{0, 0}};
    struct {
        AVRational Requested;
        const AVRational* Supported;
        AVRational Expected;
    } cases[] = {
        {{23, 1}, film, {24000, 1001}}, // not listed: the nearest
        {{24, 1}, film, {24, 1}}, // listed: unchanged
        {{24000, 1001}, film, {24000, 1001}},
        {{25, 1}, two, {24, 1}}, // equally near: the first listed
        {{25, 1}, two_reversed, {26, 1}},
        {{2997, 100}, nullptr, {2997, 100}}, // no list: as requested
        {{2997, 100}, empty, {2997, 100}},
    };
    for (const auto& c : cases) {
        AVRational got = NearestSupportedRate(c.Requested, c.Supported);
        EXPECT_EQ(Str(got), Str(c.Expected)) << "requested " << Str(c.Requested);
    }

    // mpeg1video's own list.
    const AVCodec* mpeg1 = ff::avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    // Aborts unless the mpeg1video encoder is installed and lists its rates, which the three
    // checks below depend on.
    ASSERT_TRUE(mpeg1 && mpeg1->supported_framerates);
    // 2997/100 is expected to snap to 30000/1001 (about 29.97003), 2997/200 = 14.985 to 15/1, and
    // 959/40 = 23.975 to 24000/1001 (about 23.976).
    EXPECT_EQ(Str(NearestSupportedRate({2997, 100}, mpeg1->supported_framerates)), "30000/1001");
    EXPECT_EQ(Str(NearestSupportedRate({2997, 200}, mpeg1->supported_framerates)), "15/1");
    EXPECT_EQ(Str(NearestSupportedRate({959, 40}, mpeg1->supported_framerates)), "24000/1001");
}

// Every rate the output profiles offer, after the nearest-rate rule, opens
// the MPEG encoders (mpeg1video's extra rates need unofficial compliance).
TEST_F(OutputRulesTest, EveryProfileFrameRateOpensTheMpegEncoders)
{
    // Texts in the forms av_parse_video_rate accepts: decimals, whole numbers and a fraction.
    const char* rates[]
        = {"11", "14.985", "15.0", "23.975", "25.0", "29.97", "30.0", "30000/1001", "12", "5"};
    for (AVCodecID id : {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO}) {
        const AVCodec* codec = ff::avcodec_find_encoder(id);
        ASSERT_TRUE(codec);
        for (const char* text : rates) {
            // The parsed rate is snapped to the encoder's list before opening, as an output would
            // be.
            AVRational rate = NearestSupportedRate(ParseRate(text), codec->supported_framerates);
            SCOPED_TRACE(std::string(codec->name) + " at " + text + " -> " + Str(rate));
            TCodecContextPtr ctx(ff::avcodec_alloc_context3(codec));
            ctx->width = 320;
            ctx->height = 240;
            ctx->pix_fmt = AV_PIX_FMT_YUV420P;
            // The time base is the reciprocal of the frame rate, e.g. 30000/1001 gives {1001,
            // 30000}.
            ctx->time_base = {rate.den, rate.num};
            ctx->bit_rate = 1600000;
            // Compliance is lowered only where the rule asks, so a successful open also shows the
            // rule flags each rate that needs it.
            if (RateNeedsUnofficialCompliance(id, rate))
                ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
            // avcodec_open2 returns 0 on success; a refused rate shows up here with its trace.
            EXPECT_EQ(ff::avcodec_open2(ctx.get(), codec, nullptr), 0);
        }
    }
    // Only mpeg1video at 15/1 needs the lowered compliance among these: 30000/1001, 25/1 and
    // mpeg2video at 15/1 do not.
    EXPECT_TRUE(RateNeedsUnofficialCompliance(AV_CODEC_ID_MPEG1VIDEO, {15, 1}));
    EXPECT_FALSE(RateNeedsUnofficialCompliance(AV_CODEC_ID_MPEG1VIDEO, {30000, 1001}));
    EXPECT_FALSE(RateNeedsUnofficialCompliance(AV_CODEC_ID_MPEG1VIDEO, {25, 1}));
    EXPECT_FALSE(RateNeedsUnofficialCompliance(AV_CODEC_ID_MPEG2VIDEO, {15, 1}));
}

TEST_F(OutputRulesTest, SampleAspectFromFrameAspect)
{
    struct {
        float Aspect;
        int Width, Height;
        AVRational Expected;
    } cases[] = {
        {16.0f / 9, 320, 240, {4, 3}},
        {16.0f / 9, 640, 360, {1, 1}},
        {4.0f / 3, 720, 576, {16, 15}},
        {16.0f / 9, 720, 480, {32, 27}},
        {4.0f / 3, 352, 288, {12, 11}},
        {0.0f, 320, 240, {0, 1}}, // no aspect set
        {16.0f / 9, 0, 240, {0, 1}},
    };
    for (const auto& c : cases) {
        // The expected pixel shape is the frame aspect times height over width: 16/9 at 320x240
        // gives 16*240/(9*320) = 4/3, 4/3 at 720x576 gives 16/15; a zero aspect or width yields
        // {0, 1}.
        AVRational got = SampleAspectFromFrameAspect(c.Aspect, c.Width, c.Height);
        EXPECT_EQ(Str(got), Str(c.Expected)) << c.Width << "x" << c.Height << " at " << c.Aspect;
    }
}

TEST_F(OutputRulesTest, PixelFormatFromTheEncodersList)
{
    const AVCodec* mpeg4 = ff::avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    const AVCodec* mpeg2 = ff::avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    ASSERT_TRUE(mpeg4 && mpeg2);
    // Per these checks, a request mpeg4's list lacks (yuv422p) or no request gives yuv420p,
    // mpeg2video keeps yuv422p, and a null list keeps the request.
    EXPECT_EQ(ChooseEncoderPixelFormat(AV_PIX_FMT_YUV422P, mpeg4->pix_fmts), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(ChooseEncoderPixelFormat(AV_PIX_FMT_NONE, mpeg4->pix_fmts), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(ChooseEncoderPixelFormat(AV_PIX_FMT_YUV422P, mpeg2->pix_fmts), AV_PIX_FMT_YUV422P);
    EXPECT_EQ(ChooseEncoderPixelFormat(AV_PIX_FMT_BGR24, nullptr), AV_PIX_FMT_BGR24);
}

TEST_F(OutputRulesTest, RateControlOverride)
{
    // Entries are start,end,value separated by '/': a positive value becomes that qscale with
    // factor 1.0, a negative one a quality factor of -value/100 (-50 gives 0.5) with qscale 0.
    std::vector<TRcOverrideEntry> got = ParseRcOverride("0,100,2/101,200,-50");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (TRcOverrideEntry {0, 100, 2, 1.0f}));
    EXPECT_EQ(got[1], (TRcOverrideEntry {101, 200, 0, 0.5f}));
    EXPECT_EQ(ParseRcOverride("5,10,0").at(0), (TRcOverrideEntry {5, 10, 0, 0.0f}));

    // Missing or empty fields, letters, other separators, a trailing '/', a short second entry and
    // a blank before a comma must each throw FFMpegException with the same message.
    for (const char* bad :
        {"0,100", "0,100,", "0", "", "a,1,2", "0;100;2", "0,100,2/", "0,100,2/7,8", "0 ,100,2"}) {
        try {
            ParseRcOverride(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const FFMpegException& e) {
            EXPECT_STREQ(e.what(), "error parsing rc_override") << bad;
        }
    }

    // A context allocated without a codec is enough: SetRcOverride fills rc_override and
    // rc_override_count from the parsed entries.
    TCodecContextPtr ctx(ff::avcodec_alloc_context3(nullptr));
    SetRcOverride(ctx.get(), got);
    ASSERT_EQ(ctx->rc_override_count, 2);
    EXPECT_EQ(ctx->rc_override[1].start_frame, 101);
    EXPECT_EQ(ctx->rc_override[1].end_frame, 200);
    EXPECT_EQ(ctx->rc_override[1].qscale, 0);
    EXPECT_FLOAT_EQ(ctx->rc_override[1].quality_factor, 0.5f);
}

TEST_F(OutputRulesTest, OutputMetadata)
{
    TOutputMetadata items;
    // Texts are cut to 511 bytes (genre to 31), and a cut never splits a UTF-8 character: the
    // album's é ends at byte 512, so both its bytes are dropped.
    items.Title = std::string(600, 't');
    items.Author = "Someone";
    items.Album = std::string(510, 'a') + "\xC3\xA9"; // 512 bytes, the last character two of them
    items.Genre = std::string(40, 'g');
    // Year is written as the date text, Timestamp as creation_time with microseconds and a Z
    // suffix.
    items.Year = 2008;
    items.Timestamp = 1228125600; // 2008-12-01 10:00:00 UTC
    TDictionary dict;
    SetOutputMetadata(dict.Address(), items);
    EXPECT_EQ(std::string(dict.Get("title")), std::string(511, 't'));
    EXPECT_STREQ(dict.Get("artist"), "Someone");
    EXPECT_EQ(std::string(dict.Get("album")), std::string(510, 'a')) << "cut before the split character";
    EXPECT_EQ(std::string(dict.Get("genre")), std::string(31, 'g'));
    EXPECT_STREQ(dict.Get("date"), "2008");
    EXPECT_STREQ(dict.Get("creation_time"), "2008-12-01T10:00:00.000000Z");
    EXPECT_EQ(dict.Get("copyright"), nullptr) << "empty texts stay unset";
    EXPECT_EQ(dict.Get("comment"), nullptr);
    EXPECT_EQ(dict.Get("track"), nullptr) << "0 stays unset";

    // A language name is mapped to its three-letter code, while a two-letter code passes
    // unchanged.
    EXPECT_EQ(StreamLanguage("english"), "eng");
    EXPECT_EQ(StreamLanguage("de"), "de");
}
