// The output paths' rules at their edges, driven block by block and picture by
// picture with real encoders: FIFO framing, the byte counts of PCM encoders,
// the audio sync corrections and their limits, the resampler's refusal, video
// duplicates, the picture limit and encoders that hold pictures back.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "engine/common/ffmpeg_exception.h"
#include "output_paths_harness.h"

namespace trevalux::test {
namespace {

class OutputPathsEdges : public ::testing::Test {
protected:
    TTempDir Dir;
};

int TotalSize(const std::vector<TPacketLine>& APackets)
{
    return std::accumulate(APackets.begin(), APackets.end(), 0,
        [](int ASum, const TPacketLine& APacket) { return ASum + APacket.Size; });
}

TEST_F(OutputPathsEdges, FrameEncodersTakeWholeFramesFromTheFifo)
{
    // MP2 takes 1152 samples a frame: 4608 bytes of stereo. A 10000-byte
    // block makes two frames and leaves 784 bytes for the next block.
    TOutputPathsHarness h;
    ASSERT_TRUE(h.OpenAudio(Dir.File("mp2.crc"), "mp2", 44100, 2, 44100, 2));
    h.FeedAudio(0.0, 10000);
    EXPECT_EQ(h.FifoBytes(), 784u);
    EXPECT_EQ(h.Ost.SyncOpts, 2 * 1152);
    h.FeedAudio(10000 / 4 / 44100.0, 3824); // completes the third frame exactly
    EXPECT_EQ(h.FifoBytes(), 0u);
    const std::vector<TPacketLine> packets = h.Finish(false);
    ASSERT_EQ(packets.size(), 3u);
    // One frame apart (the first starts before 0 by the encoder's delay).
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].Pts - packets[0].Pts, static_cast<int64_t>(i) * 1152);
    EXPECT_EQ(h.Run.AudioSize, TotalSize(packets));
}

TEST_F(OutputPathsEdges, PcmEncodersTakeTheWholeBlockInTheirOwnWidth)
{
    // A 4000-byte block of 16-bit samples is 1000 stereo sample frames; each
    // PCM encoder writes them in its own width.
    const struct {
        const char* Encoder;
        int Bytes;
    } cases[] = {
        {"pcm_s16le", 4000},
        {"pcm_s16be", 4000},
        {"pcm_s24le", 6000},
        {"pcm_s24daud", 6000},
        {"pcm_s32le", 8000},
        {"pcm_u32be", 8000},
        {"pcm_f32be", 8000},
        {"pcm_u8", 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Encoder);
        TOutputPathsHarness h;
        const int rate = std::string(c.Encoder) == "pcm_s24daud" ? 96000 : 44100;
        ASSERT_TRUE(h.OpenAudio(Dir.File("pcm.crc"), c.Encoder, rate, 2, rate, 2));
        h.FeedAudio(0.0, 4000);
        EXPECT_EQ(h.Ost.SyncOpts, 1000);
        const std::vector<TPacketLine> packets = h.Finish(false);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].Size, c.Bytes);
    }
}

TEST_F(OutputPathsEdges, AsyncZeroFollowsTheInputClock)
{
    TOutputPathsHarness h;
    ASSERT_TRUE(h.OpenAudio(Dir.File("clock.crc"), "pcm_s16le", 44100, 2, 44100, 2));
    h.FeedAudio(2.0, 4000); // 2 s ahead of the output: nothing is inserted
    EXPECT_EQ(h.Ost.SyncOpts, 88200 + 1000);
    h.FeedAudio(1.0, 4000); // and nothing dropped when it goes back
    EXPECT_EQ(h.Ost.SyncOpts, 44100 + 1000);
    // The encoded stream stays contiguous: its time stamps count samples.
    const std::vector<TPacketLine> packets = h.Finish(false);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].Pts, 0);
    EXPECT_EQ(packets[1].Pts, 1000);
    EXPECT_EQ(TotalSize(packets), 8000);
    EXPECT_TRUE(h.Task.Lines.empty());
}

TEST_F(OutputPathsEdges, SilenceIsLimitedPerBlockAndContinues)
{
    // "async" 1, the input 2 s ahead (88200 stereo samples = 352800 bytes):
    // the first block gets only 131072 - 4000 bytes of silence in front; the
    // following blocks receive the rest until the output has caught up.
    TOutputPathsHarness h;
    h.Task.AudioSyncMethod = 1;
    h.Task.Verbosity = 3;
    ASSERT_TRUE(h.OpenAudio(Dir.File("silence.crc"), "pcm_s16le", 44100, 2, 44100, 2));
    h.FeedAudio(2.0, 4000);
    EXPECT_EQ(h.Ost.SyncOpts, 131072 / 4);
    EXPECT_EQ(h.Ist.IsStart, 1);
    ASSERT_FALSE(h.Task.Lines.empty());
    EXPECT_EQ(h.Task.Lines[0].Text, "adding 88200 audio samples of silence");
    EXPECT_EQ(h.Task.Lines[0].Level, 1);
    double clock = 2.0;
    for (int i = 0; i < 3 && h.Ist.IsStart; ++i) {
        clock += 1000 / 44100.0;
        h.FeedAudio(clock, 4000);
    }
    EXPECT_EQ(h.Ist.IsStart, 0);
    // Caught up: the output position is the clock after the last block.
    EXPECT_NEAR(static_cast<double>(h.Ost.SyncOpts), clock * 44100 + 1000, 2);
    const int lines = static_cast<int>(h.Task.Lines.size());
    clock += 1000 / 44100.0;
    h.FeedAudio(clock, 4000);
    EXPECT_EQ(static_cast<int>(h.Task.Lines.size()), lines) << "no correction once in step";
}

TEST_F(OutputPathsEdges, DriftsAreCorrectedByTheirSize)
{
    // At 8000 Hz (a sample is 125 microseconds, so the clocks below are
    // exact) the drift threshold of 0.1 s is 800 samples. Blocks are 1000
    // stereo samples.
    const struct {
        const char* Name;
        int Async;
        int Verbosity;
        double Drift; // samples, in the block after the first correction
        const char* Line; // the log line of that block; empty: none
        int64_t SyncDelta; // output samples that block adds
    } cases[] = {
        {"40 samples: not above 50", 1, 3, 40, "", 1000},
        {"-40 samples: not above 50", 1, 3, -40, "", 1000},
        {"30 samples with async 100", 100, 3, 30, "", 1000},
        {"500 samples, below the threshold: stretched by at most 100", 100, 3, 500,
            "compensating audio timestamp drift:500.00 compensation:100 in:8000", 1000},
        {"the same without the log", 100, 2, 500, "", 1000},
        {"-500 samples: shrunk by at most 100", 100, 3, -500,
            "compensating audio timestamp drift:-500.00 compensation:-100 in:8000", 1000},
        {"-600 samples with async 1: below the threshold, left alone", 1, 3, -600, "", 1000},
        {"900 samples: above the threshold, silence", 100, 3, 900, "adding 900 audio samples of silence",
            1900},
        {"-1000 samples: above the threshold, the block is dropped", 1, 3, -1000,
            "discarding 1000 audio samples", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOutputPathsHarness h;
        h.Task.AudioSyncMethod = c.Async;
        h.Task.Verbosity = c.Verbosity;
        ASSERT_TRUE(h.OpenAudio(Dir.File("drift.crc"), "pcm_s16le", 8000, 2, 8000, 2));
        // The first block is 0.1 s late: corrected in full at the start.
        h.FeedAudio(0.1, 4000);
        ASSERT_EQ(h.Ist.IsStart, 0);
        const int64_t before = h.Ost.SyncOpts;
        const size_t lines = h.Task.Lines.size();
        h.FeedAudio((static_cast<double>(before) + c.Drift) / 8000, 4000);
        // The resampler stretches over the following samples, so a
        // compensation shows in the output only a little at a time.
        EXPECT_NEAR(static_cast<double>(h.Ost.SyncOpts - before), static_cast<double>(c.SyncDelta), 40);
        if (*c.Line) {
            ASSERT_EQ(h.Task.Lines.size(), lines + 1);
            EXPECT_EQ(h.Task.Lines.back().Text, c.Line);
            EXPECT_EQ(h.Task.Lines.back().Level, 1);
        } else {
            EXPECT_EQ(h.Task.Lines.size(), lines);
        }
    }
}

TEST_F(OutputPathsEdges, ADropLargerThanTheBlockEncodesNothing)
{
    TOutputPathsHarness h;
    h.Task.AudioSyncMethod = 1;
    h.Task.Verbosity = 3;
    ASSERT_TRUE(h.OpenAudio(Dir.File("drop.crc"), "pcm_s16le", 8000, 2, 8000, 2));
    h.Ost.SyncOpts = 10000; // the output is 10000 samples ahead of the input
    h.FeedAudio(0.0, 4000);
    EXPECT_EQ(h.Ost.SyncOpts, 10000);
    EXPECT_EQ(h.Ist.IsStart, 1) << "the correction is not complete";
    ASSERT_EQ(h.Task.Lines.size(), 1u);
    EXPECT_EQ(h.Task.Lines[0].Text, "discarding 10000 audio samples");
    // The next block is dropped in part: 10000 - 1000 samples were due.
    h.FeedAudio(1000 / 8000.0, 40000);
    EXPECT_EQ(h.Ist.IsStart, 0);
    EXPECT_EQ(h.Ost.SyncOpts, 10000 + 1000);
    EXPECT_EQ(TotalSize(h.Finish(false)), 4000);
}

TEST_F(OutputPathsEdges, ChannelCountsThatDifferSwitchTheResamplerOn)
{
    TOutputPathsHarness h;
    ASSERT_TRUE(h.OpenAudio(Dir.File("six.crc"), "pcm_s16le", 48000, 2, 48000, 6));
    EXPECT_EQ(h.Ost.AudioResample, 0);
    h.FeedAudio(0.0, 12 * 1000);
    EXPECT_EQ(h.Ost.AudioResample, 1);
    EXPECT_NE(h.Ost.Resampler, nullptr);
    h.FeedAudio(1000 / 48000.0, 12 * 1000);
    // Two blocks of 1000 six-channel samples, less what the resampler holds back.
    EXPECT_NEAR(static_cast<double>(TotalSize(h.Finish(false))), 2 * 4000, 4 * 64);
}

TEST_F(OutputPathsEdges, ABlockFormatThatChangesGetsANewResampler)
{
    // Six channels, then two (a broadcast switching its sound): the second
    // block is read as stereo, not by the six-channel resampler.
    TOutputPathsHarness h;
    ASSERT_TRUE(h.OpenAudio(Dir.File("switch.crc"), "pcm_s16le", 48000, 2, 48000, 6));
    h.FeedAudio(0.0, 12 * 1000);
    ASSERT_NE(h.Ost.Resampler, nullptr);
    EXPECT_EQ(h.Ost.ResamplerChannels, 6);
    h.Ist.ToS16Channels = 2;
    h.FeedAudio(1000 / 48000.0, 4 * 1000);
    EXPECT_EQ(h.Ost.ResamplerChannels, 2);
    EXPECT_EQ(h.Ost.SyncOpts, 2000);
    EXPECT_EQ(TotalSize(h.Finish(false)), 2 * 4000);
}

TEST_F(OutputPathsEdges, ARateThatChangesMidStreamIsConverted)
{
    // The decoder starts at the encoder's rate, then halves it: the second
    // block is stretched to the encoder's rate, not played at double speed.
    TOutputPathsHarness h;
    ASSERT_TRUE(h.OpenAudio(Dir.File("rate.crc"), "pcm_s16le", 44100, 2, 44100, 2));
    h.FeedAudio(0.0, 4 * 1000);
    EXPECT_EQ(h.Ost.AudioResample, 0);
    h.Ist.ToS16Rate = 22050;
    h.FeedAudio(1000 / 44100.0, 4 * 500);
    EXPECT_EQ(h.Ost.AudioResample, 1);
    EXPECT_EQ(h.Ost.ResamplerRate, 22050);
    h.Finish();
    EXPECT_NEAR(static_cast<double>(h.Ost.AudioSamples), 2000, 2);
}

TEST_F(OutputPathsEdges, TheEndOfInputDrainsTheResampler)
{
    // A rate converter holds the last samples of its input back (its filter
    // delay); the end of input brings them out, so the output lasts as long
    // as the input, PCM-like and frame encoders alike.
    const struct {
        const char* Encoder;
        int OutRate;
    } cases[] = {
        {"pcm_s16le", 22050},
        {"mp2", 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Encoder);
        TOutputPathsHarness h;
        ASSERT_TRUE(h.OpenAudio(Dir.File("drain.crc"), c.Encoder, c.OutRate, 2, 44100, 2));
        for (int i = 0; i < 10; ++i)
            h.FeedAudio(i * 441 / 44100.0, 441 * 4);
        const int64_t before = h.Ost.AudioSamples;
        h.Finish();
        const double expected = 4410.0 * c.OutRate / 44100;
        EXPECT_LT(static_cast<double>(before), expected - 4) << "the resampler held samples back";
        EXPECT_NEAR(static_cast<double>(h.Ost.AudioSamples), expected, 2);
    }
}

TEST_F(OutputPathsEdges, AResamplerThatCannotBeMadeEndsTheRun)
{
    TOutputPathsHarness h;
    ASSERT_TRUE(h.OpenAudio(Dir.File("many.crc"), "pcm_s16le", 44100, 2, 44100, 2));
    h.Ist.ToS16Channels = 65; // more channels than the resampler takes
    try {
        h.FeedAudio(0.0, 130 * 10);
        ADD_FAILURE() << "no exception";
    } catch (const FFMpegException& e) {
        EXPECT_STREQ(e.what(), "Can not resample 65 channels @ 44100 Hz to 2 channels @ 44100 Hz");
    }
}

TEST_F(OutputPathsEdges, VideoSyncDuplicatesDropsAndTheLimit)
{
    TOutputPathsHarness h;
    h.Task.Verbosity = 3;
    ASSERT_TRUE(h.OpenVideo(Dir.File("dup.crc"), "mpeg4", 64, 48, {1, 25}, 0));
    h.FeedPicture(0.0);
    h.FeedPicture(0.04);
    // 3 frames ahead of the output (SyncOpts 2, clock 5): out 3 times.
    h.FeedPicture(0.2);
    EXPECT_EQ(h.Ost.SyncOpts, 5);
    EXPECT_EQ(h.Ost.FrameNumber, 5);
    EXPECT_EQ(h.Run.DupCount, 2);
    ASSERT_FALSE(h.Task.Lines.empty());
    EXPECT_EQ(h.Task.Lines.back().Text, "*** 2 dup!");
    // 1.2 frames behind: dropped; 1.0 behind: out once.
    h.FeedPicture(3.8 * 0.04);
    EXPECT_EQ(h.Run.DropCount, 1);
    EXPECT_EQ(h.Task.Lines.back().Text, "*** drop!");
    EXPECT_EQ(h.Ost.FrameNumber, 5);
    h.FeedPicture(4.0 * 0.04);
    EXPECT_EQ(h.Ost.FrameNumber, 6);
    // "vframes" 8 with 4 pictures due: only 2 go out.
    h.Task.MaxFrames[AVMEDIA_TYPE_VIDEO] = 8;
    h.FeedPicture(10 * 0.04);
    EXPECT_EQ(h.Ost.FrameNumber, 8);
    EXPECT_EQ(h.Run.DupCount, 2 + 3);
    h.FeedPicture(11 * 0.04);
    EXPECT_EQ(h.Ost.FrameNumber, 8);
    const std::vector<TPacketLine> packets = h.Finish();
    ASSERT_EQ(packets.size(), 8u);
    for (size_t i = 1; i < packets.size(); ++i)
        EXPECT_GT(packets[i].Pts, packets[i - 1].Pts);
}

TEST_F(OutputPathsEdges, APictureThatNoLongerFitsIsSkipped)
{
    // A source that changes its size or pixel format in the middle: the
    // scaler (or the encoder) would read rows and columns the picture does
    // not have. Such pictures are skipped, reported once.
    const struct {
        const char* Name;
        bool Scaled;
        int Width, Height;
        AVPixelFormat Format;
        bool Fits;
    } cases[] = {
        {"scaled, same picture", true, 128, 96, AV_PIX_FMT_YUV420P, true},
        {"scaled, larger picture", true, 160, 120, AV_PIX_FMT_YUV420P, true},
        {"scaled, narrower picture", true, 96, 96, AV_PIX_FMT_YUV420P, false},
        {"scaled, shorter picture", true, 128, 64, AV_PIX_FMT_YUV420P, false},
        {"scaled, other format", true, 128, 96, AV_PIX_FMT_YUV422P, false},
        {"unscaled, same picture", false, 64, 48, AV_PIX_FMT_YUV420P, true},
        {"unscaled, smaller picture", false, 32, 48, AV_PIX_FMT_YUV420P, false},
        {"unscaled, other format", false, 64, 48, AV_PIX_FMT_YUV444P, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOutputPathsHarness h;
        ASSERT_TRUE(h.OpenVideo(Dir.File("fit.crc"), "mpeg4", 64, 48, {1, 25}, 0));
        if (c.Scaled) {
            ASSERT_TRUE(h.ScaleFrom(128, 96));
        }
        h.FeedPicture(0.0);
        EXPECT_EQ(h.Ost.FrameNumber, 1);
        const TFramePtr other = TOutputPathsHarness::MakePicture(c.Width, c.Height, c.Format);
        for (int i = 1; i <= 2; ++i)
            h.FeedPicture(i * 0.04, other.get());
        EXPECT_EQ(h.Ost.FrameNumber, c.Fits ? 3 : 1);
        EXPECT_EQ(h.Task.Logged("does not fit the output"), !c.Fits);
        EXPECT_EQ(h.Task.Lines.size(), c.Fits ? 0u : 1u) << "reported once";
    }
}

TEST_F(OutputPathsEdges, AnEncoderThatHoldsPicturesBackStillAdvancesTheOutput)
{
    // With B-frames the encoder returns nothing for the first pictures:
    // nothing is written for them, yet the output position moves on, and the
    // end of input drains what it held.
    TOutputPathsHarness h;
    ASSERT_TRUE(h.OpenVideo(Dir.File("delay.crc"), "mpeg4", 64, 48, {1, 25}, 2));
    EXPECT_EQ(h.FeedPicture(0.0), 0);
    EXPECT_EQ(h.Ost.SyncOpts, 1);
    EXPECT_EQ(h.Run.VideoSize, 0);
    for (int i = 1; i < 10; ++i)
        h.FeedPicture(i * 0.04);
    EXPECT_GT(h.Run.VideoSize, 0);
    EXPECT_EQ(h.Ost.SyncOpts, 10);
    EXPECT_EQ(h.Finish().size(), 10u);
}

} // namespace
} // namespace trevalux::test
