#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/transcode/audio_ops.h"

using namespace trevalux;

namespace {

TEST(AudioVolumeTest, ScalesRoundsAndClips)
{
    struct {
        int Volume;
        int16_t In, Out;
    } const cases[] = {
        {512, 20000, 32767},
        {512, -100, -200},
        {512, -20000, -32768},
        {128, 1000, 500},
        {128, -1001, -500},
        {128, 1, 1},
        {0, 12345, 0},
        {256, -32768, -32768},
        {300, 7, 8},
        {1024, -9000, -32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "vol " << c.Volume << " sample " << c.In);
        int16_t s = c.In;
        ScaleVolume(&s, 1, c.Volume);
        EXPECT_EQ(s, c.Out);
    }
}

// 44100 Hz stereo in and out unless a case says otherwise.
TAudioSyncInput Stereo44(int AAsync, double ADriftSamples, int ABlockBytes, bool AIsStart)
{
    TAudioSyncInput in;
    in.AudioSync = AAsync;
    in.EncoderRate = in.DecoderRate = 44100;
    in.EncoderChannels = in.DecoderChannels = 2;
    in.SyncOpts = 441000; // 10 s out
    in.SyncSeconds = (441000 + ADriftSamples) / 44100.0;
    in.BlockBytes = ABlockBytes;
    in.IsStart = AIsStart;
    return in;
}

TEST(AudioSyncTest, SmallDriftsAreLeftAlone)
{
    const struct {
        const char* Name;
        int Async;
        double Drift;
        bool IsStart;
    } cases[] = {
        {"async 1, 40 samples at the start", 1, 40, true},
        {"async 1, -50 samples", 1, -50, true},
        {"async 100, 30 samples later on", 100, 30, false},
        {"async 1, 500 samples later on: below the threshold, no compensation", 1, 500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TAudioSyncResult r = DecideAudioSync(Stereo44(c.Async, c.Drift, 4096, c.IsStart));
        EXPECT_EQ(r.Action, TAudioSyncAction::kNone);
        EXPECT_FALSE(r.ClearIsStart);
    }
}

TEST(AudioSyncTest, CompensatesDriftsBelowTheThresholdClipped)
{
    const struct {
        int Async;
        double Drift;
        int Comp;
    } cases[] = {{100, 500, 100}, {100, -500, -100}, {1000, 500.7, 500}, {2, 4000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "async " << c.Async << " drift " << c.Drift);
        const TAudioSyncResult r = DecideAudioSync(Stereo44(c.Async, c.Drift, 4096, false));
        EXPECT_EQ(r.Action, TAudioSyncAction::kCompensate);
        EXPECT_EQ(r.Compensation, c.Comp);
        EXPECT_NEAR(r.Delta, c.Drift, 1e-6);
    }
    // Above the threshold (0.1 s = 4410 samples) the drift is corrected in full.
    EXPECT_EQ(DecideAudioSync(Stereo44(100, 5000, 4096, false)).Action, TAudioSyncAction::kSilence);
}

TEST(AudioSyncTest, DropsSamplesWhenTheOutputIsAhead)
{
    // 1000 samples ahead at the start: 4000 bytes of a 10000-byte block go.
    TAudioSyncResult r = DecideAudioSync(Stereo44(1, -1000, 10000, true));
    EXPECT_EQ(r.Action, TAudioSyncAction::kDrop);
    EXPECT_EQ(r.Bytes, 4000);
    EXPECT_TRUE(r.ClearIsStart);
    // A drop larger than the block takes the whole block; the rest stays due.
    r = DecideAudioSync(Stereo44(1, -5000, 10000, true));
    EXPECT_EQ(r.Action, TAudioSyncAction::kDrop);
    EXPECT_EQ(r.Bytes, 10000);
    EXPECT_FALSE(r.ClearIsStart);
}

TEST(AudioSyncTest, SilenceIsCappedAndContinuesWithTheNextBlock)
{
    // The input 2 s ahead: 352800 bytes of silence would be due; only
    // 131072 - block size go in front of this block.
    TAudioSyncResult r = DecideAudioSync(Stereo44(1, 88200, 4096, true));
    EXPECT_EQ(r.Action, TAudioSyncAction::kSilence);
    EXPECT_EQ(r.Bytes, 131072 - 4096);
    EXPECT_FALSE(r.ClearIsStart);
    EXPECT_NEAR(r.Delta, 88200, 1e-6);
    // What fits is inserted in full and completes the correction.
    r = DecideAudioSync(Stereo44(1, 1000, 4096, true));
    EXPECT_EQ(r.Bytes, 4000);
    EXPECT_TRUE(r.ClearIsStart);
    // A block that fills the limit by itself gets no silence.
    r = DecideAudioSync(Stereo44(1, 1000, 131072 + 4, true));
    EXPECT_EQ(r.Action, TAudioSyncAction::kSilence);
    EXPECT_EQ(r.Bytes, 0);
    EXPECT_FALSE(r.ClearIsStart);
}

TEST(AudioSyncTest, AClockFarOffCorrectsByTheLimits)
{
    // Broken time stamps put the input clock thousands of years away: the
    // correction is still a whole block dropped or the silence limit.
    TAudioSyncInput ahead = Stereo44(1, 0, 4096, true);
    ahead.SyncSeconds = 1e15;
    TAudioSyncResult r = DecideAudioSync(ahead);
    EXPECT_EQ(r.Action, TAudioSyncAction::kSilence);
    EXPECT_EQ(r.Bytes, 131072 - 4096);
    EXPECT_FALSE(r.ClearIsStart);
    TAudioSyncInput behind = ahead;
    behind.SyncSeconds = -1e15;
    r = DecideAudioSync(behind);
    EXPECT_EQ(r.Action, TAudioSyncAction::kDrop);
    EXPECT_EQ(r.Bytes, 4096);
    EXPECT_FALSE(r.ClearIsStart);
}

TEST(AudioSyncTest, ByteCountsFollowTheDecoderLayout)
{
    // 6 channels at 48 kHz into a stereo 44.1 kHz encoder: the drift counts in
    // encoder samples, the bytes in decoder sample frames (12 bytes each).
    TAudioSyncInput in;
    in.AudioSync = 1;
    in.EncoderRate = 44100;
    in.EncoderChannels = 2;
    in.DecoderRate = 48000;
    in.DecoderChannels = 6;
    in.SyncSeconds = 1.0;
    in.SyncOpts = 44100 - 1000;
    in.BlockBytes = 12 * 1024;
    in.FifoBytes = 4 * 100; // 100 encoder samples already wait
    TAudioSyncResult r = DecideAudioSync(in);
    EXPECT_EQ(r.Action, TAudioSyncAction::kSilence);
    EXPECT_NEAR(r.Delta, 900, 1e-6);
    EXPECT_EQ(r.Bytes, static_cast<int64_t>(900 * 48000 / 44100) * 12);
    // Capped silence is cut to whole sample frames: 131072 is not a multiple
    // of 12, and a partial frame would rotate every later sample's channel.
    in.SyncSeconds = 3.0;
    r = DecideAudioSync(in);
    EXPECT_EQ(r.Action, TAudioSyncAction::kSilence);
    EXPECT_EQ(r.Bytes % 12, 0);
    EXPECT_LE(r.Bytes + in.BlockBytes, 131072);
    EXPECT_GT(r.Bytes + in.BlockBytes, 131072 - 12);
}

TEST(AudioSyncTest, AsyncZeroFollowsTheInputClock)
{
    TAudioSyncInput in = Stereo44(0, 100000, 4096, true);
    in.FifoBytes = 4 * 300 + 2; // a partial frame counts as nothing
    const TAudioSyncResult r = DecideAudioSync(in);
    EXPECT_EQ(r.Action, TAudioSyncAction::kFollowClock);
    EXPECT_EQ(r.SyncOpts, 441000 + 100000 - 300);
    EXPECT_EQ(r.Bytes, 0);
}

TEST(AudioConvertTest, S16IntoEveryEncoderFormat)
{
    const int16_t in[6] = {0, -32768, 32767, 16384, -1, 256}; // 3 frames, 2 channels
    // Packed output: same order; planar: left then right.
    {
        std::vector<uint8_t> out(6);
        uint8_t* planes[] = {out.data()};
        ASSERT_TRUE(ConvertFromS16(in, 3, 2, AV_SAMPLE_FMT_U8, planes));
        EXPECT_EQ(out, (std::vector<uint8_t> {128, 0, 255, 192, 127, 129}));
    }
    {
        std::vector<int16_t> l(3), r(3);
        uint8_t* planes[] = {reinterpret_cast<uint8_t*>(l.data()), reinterpret_cast<uint8_t*>(r.data())};
        ASSERT_TRUE(ConvertFromS16(in, 3, 2, AV_SAMPLE_FMT_S16P, planes));
        EXPECT_EQ(l, (std::vector<int16_t> {0, 32767, -1}));
        EXPECT_EQ(r, (std::vector<int16_t> {-32768, 16384, 256}));
    }
    {
        std::vector<int32_t> out(6);
        uint8_t* planes[] = {reinterpret_cast<uint8_t*>(out.data())};
        ASSERT_TRUE(ConvertFromS16(in, 3, 2, AV_SAMPLE_FMT_S32, planes));
        EXPECT_EQ(
            out, (std::vector<int32_t> {0, INT32_MIN, 32767 * 65536, 16384 * 65536, -65536, 256 * 65536}));
    }
    {
        std::vector<float> l(3), r(3);
        uint8_t* planes[] = {reinterpret_cast<uint8_t*>(l.data()), reinterpret_cast<uint8_t*>(r.data())};
        ASSERT_TRUE(ConvertFromS16(in, 3, 2, AV_SAMPLE_FMT_FLTP, planes));
        EXPECT_EQ(l, (std::vector<float> {0.0f, 32767 / 32768.0f, -1 / 32768.0f}));
        EXPECT_EQ(r, (std::vector<float> {-1.0f, 0.5f, 256 / 32768.0f}));
    }
    {
        std::vector<double> out(6);
        uint8_t* planes[] = {reinterpret_cast<uint8_t*>(out.data())};
        ASSERT_TRUE(ConvertFromS16(in, 3, 2, AV_SAMPLE_FMT_DBL, planes));
        EXPECT_EQ(out[1], -1.0);
        EXPECT_EQ(out[3], 0.5);
    }
    {
        std::vector<int64_t> out(3);
        uint8_t* planes[] = {reinterpret_cast<uint8_t*>(out.data())};
        ASSERT_TRUE(ConvertFromS16(in, 3, 1, AV_SAMPLE_FMT_S64P, planes));
        EXPECT_EQ(out[1], INT64_MIN);
    }
    uint8_t dummy[16];
    uint8_t* planes[] = {dummy};
    EXPECT_FALSE(ConvertFromS16(in, 3, 2, AV_SAMPLE_FMT_NONE, planes));
}

} // namespace
