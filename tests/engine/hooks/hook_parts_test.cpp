// The parts of the frame hooks on their own: the range rule, and the bitmap
// hook on pictures made here with the real libraries (sizes that change,
// padded rows, formats the scaler cannot convert).
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/av/codec_objects.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/hooks/bitmap_hook.h"
#include "engine/hooks/hook_ranges.h"
#include "support/test_support.h"

namespace trevalux::test {
namespace {

TEST(HookRangesTest, ScanFromTheCurrentRangeAndStopAfterTheLast)
{
    struct Step {
        int64_t Pts;
        THookAction Action;
        size_t Pos;
    };
    struct Case {
        const char* Name;
        std::vector<THookRange> Ranges; // sorted by end
        std::vector<Step> Steps;
    };
    const Case cases[] = {
        {"one range, both ends inside", {{1000000, 2000000}},
            {{0, haIgnore, 0}, {999999, haIgnore, 0}, {1000000, haContinue, 0}, {2000000, haContinue, 0},
                {2000001, haStop, 0}}},
        {"gaps between ranges", {{0, 500000}, {1000000, 2000000}, {3000000, 4000000}},
            {{100000, haContinue, 0}, {700000, haIgnore, 0}, {1500000, haContinue, 1}, {2500000, haIgnore, 1},
                {3500000, haContinue, 2}, {4000001, haStop, 2}}},
        {"a range once left is not looked at again", {{0, 500000}, {1000000, 2000000}},
            {{1500000, haContinue, 1}, {100000, haIgnore, 1}}},
        {"nested ranges, sorted by end", {{1000000, 2000000}, {0, 3000000}},
            {{500000, haContinue, 1}, {1500000, haContinue, 1}, {3000001, haStop, 1}}},
        {"no ranges", {}, {{0, haContinue, 0}, {INT64_MAX, haContinue, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        size_t pos = 0;
        for (const Step& s : c.Steps) {
            SCOPED_TRACE(s.Pts);
            EXPECT_EQ(ScanHookRanges(c.Ranges, pos, s.Pts), s.Action);
            EXPECT_EQ(pos, s.Pos);
        }
    }
}

class BitmapHookTest : public ::testing::Test {
protected:
    void SetUp() override { BindLibrariesForTests(); }

    // A picture of AFormat filled with AValue in every byte of every plane.
    static TFramePtr Picture(AVPixelFormat AFormat, int AWidth, int AHeight, uint8_t AValue)
    {
        TFramePtr frame(ff::av_frame_alloc());
        frame->format = AFormat;
        frame->width = AWidth;
        frame->height = AHeight;
        EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 64), 0);
        for (int p = 0; p < 4 && frame->buf[p]; ++p)
            std::memset(frame->buf[p]->data, AValue, frame->buf[p]->size);
        return frame;
    }

    TBitmapHook::TLog Log()
    {
        return [this](int ALevel, const std::string& AText) {
            EXPECT_EQ(ALevel, 0);
            Lines.push_back(AText);
        };
    }

    TBitmapHook Hook;
    std::vector<std::string> Lines;
};

TEST_F(BitmapHookTest, ABitmapFollowsThePictureSize)
{
    std::vector<std::pair<int, int>> seen;
    auto record = [&](TBitmap* ABitmap, int32_t, int64_t, bool&, bool&) {
        seen.push_back({ABitmap->Width(), ABitmap->Height()});
    };
    for (auto [w, h] : {std::pair {64, 48}, std::pair {64, 48}, std::pair {96, 72}, std::pair {32, 24}}) {
        TFramePtr frame = Picture(AV_PIX_FMT_YUV420P, w, h, 128);
        EXPECT_FALSE(Hook.Run(frame.get(), 1, 0, record, Log()));
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> {{64, 48}, {64, 48}, {96, 72}, {32, 24}}));
    EXPECT_TRUE(Lines.empty());
}

TEST_F(BitmapHookTest, PicturesInTheBitmapsOwnFormatAreUsedAsTheyAre)
{
    // 50 pixels are 150 bytes; the picture's rows are padded to 192 bytes, the
    // bitmap's to 152: only the pixels may be copied, both ways.
    TFramePtr frame = Picture(AV_PIX_FMT_BGR24, 50, 4, 7);
    ASSERT_GT(frame->linesize[0], 152);
    auto draw = [](TBitmap* ABitmap, int32_t, int64_t, bool&, bool&) {
        EXPECT_EQ(ABitmap->BytesPerLine(), 152);
        EXPECT_EQ(ABitmap->ScanLine(3)[149], 7);
        uint8_t* last = ABitmap->ScanLine(3) + 49 * 3;
        last[0] = 1;
        last[1] = 2;
        last[2] = 3;
    };
    EXPECT_FALSE(Hook.Run(frame.get(), 1, 0, draw, Log()));
    const uint8_t* pixel = frame->data[0] + 3 * frame->linesize[0] + 49 * 3;
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(pixel[1], 2);
    EXPECT_EQ(pixel[2], 3);
    EXPECT_EQ(pixel[3], 7) << "the row's padding is left alone";
}

TEST_F(BitmapHookTest, AFormatTheScalerCannotConvertStopsTheHook)
{
    struct Case {
        AVPixelFormat Format;
        int Calls; // how often the handler ran
        const char* Logged;
    };
    // PAL8 converts to 24 bits but not back; a hardware format not at all
    // (its planes are never read, so none are allocated here).
    const Case cases[] = {
        {AV_PIX_FMT_PAL8, 1, "Cannot initialize the fromRGB conversion context"},
        {AV_PIX_FMT_VAAPI, 0, "Cannot initialize the toRGB conversion context"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Logged);
        Lines.clear();
        TFramePtr frame;
        if (c.Format == AV_PIX_FMT_PAL8) {
            frame = Picture(c.Format, 16, 16, 0);
        } else {
            frame.reset(ff::av_frame_alloc());
            frame->format = c.Format;
            frame->width = 16;
            frame->height = 16;
        }
        int calls = 0;
        auto count = [&](TBitmap*, int32_t, int64_t, bool&, bool&) { ++calls; };
        EXPECT_TRUE(Hook.Run(frame.get(), 1, 0, count, Log()));
        EXPECT_EQ(calls, c.Calls);
        EXPECT_EQ(Lines, std::vector<std::string> {c.Logged});
    }
}

} // namespace
} // namespace trevalux::test
