/*
 * Tests the planar picture operations in video_ops: crop views, border padding and deinterlacing,
 * plus the frame-sync decision. TTestPicture owns guarded planes for fully planar formats, fills
 * them sample by sample through a callback, and reads samples back either from its own planes or
 * from another TPicturePlanes, such as a crop view, using its own sample size. CropPicture only
 * moves pointers into the source. PadPicture and DeinterlacePicture write into a separate output
 * whose guard bytes must survive. DecideVideoSync is tested on plain inputs, with no pictures
 * involved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/binding/ffmpeg_api.h"
#include "engine/transcode/video_ops.h"
#include "support/test_support.h"

using namespace trevalux;

namespace {

int CeilShift(int AValue, int AShift)
{
    return -((-AValue) >> AShift);
}

// A picture in its own memory, with line sizes wider than the picture and a
// guard value in the spare bytes, so writes past a line's end show up. Lines
// of 16-bit samples start on even addresses, as the libraries lay them out.
class TTestPicture {
public:
    static constexpr uint8_t kGuard = 0xEE;

    TTestPicture(AVPixelFormat AFormat, int AWidth, int AHeight)
        : Format(AFormat)
        , Width(AWidth)
        , Height(AHeight)
    {
        const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AFormat);
        // The sample size follows component 0's depth: 10-bit formats store 2 bytes per sample in
        // every plane.
        Bytes = desc->comp[0].depth > 8 ? 2 : 1;
        // The plane count equals the component count. That holds only for fully planar formats,
        // which are what this class is built with: GRAY8 gives 1 plane and YUVA420P gives 4.
        Planes = desc->nb_components;
        for (int p = 0; p < Planes; ++p) {
            const bool chroma = p == 1 || p == 2;
            PlaneWidth[p] = chroma ? CeilShift(AWidth, desc->log2_chroma_w) : AWidth;
            PlaneHeight[p] = chroma ? CeilShift(AHeight, desc->log2_chroma_h) : AHeight;
            // The spare bytes are 7 for 8-bit samples and 6 for 16-bit samples. The 16-bit line
            // size, PlaneWidth * 2 + 6, stays even, so every line starts at an even offset from
            // the buffer.
            const int line = PlaneWidth[p] * Bytes + (Bytes == 1 ? 7 : 6);
            Memory[p].assign(static_cast<size_t>(line) * PlaneHeight[p], kGuard);
            Pic.data[p] = Memory[p].data();
            Pic.linesize[p] = line;
        }
    }

    int Get(int APlane, int AX, int AY) const { return Get(Pic, APlane, AX, AY); }
    // This overload reads any planes with this picture's sample size, for example a crop view of
    // it. memcpy avoids a misaligned 16-bit read.
    int Get(const TPicturePlanes& APic, int APlane, int AX, int AY) const
    {
        const uint8_t* row = APic.data[APlane] + static_cast<ptrdiff_t>(AY) * APic.linesize[APlane];
        if (Bytes == 1)
            return row[AX];
        uint16_t v;
        std::memcpy(&v, row + 2 * AX, 2);
        return v;
    }
    void Set(int APlane, int AX, int AY, int AValue)
    {
        uint8_t* row = Pic.data[APlane] + static_cast<ptrdiff_t>(AY) * Pic.linesize[APlane];
        if (Bytes == 1) {
            row[AX] = static_cast<uint8_t>(AValue);
        } else {
            // Values are cut to 16 bits. Set and Get use the same copy, so a written value reads
            // back unchanged.
            const uint16_t v = static_cast<uint16_t>(AValue);
            std::memcpy(row + 2 * AX, &v, 2);
        }
    }
    template <typename F> void Fill(F AValueAt)
    {
        for (int p = 0; p < Planes; ++p)
            for (int y = 0; y < PlaneHeight[p]; ++y)
                for (int x = 0; x < PlaneWidth[p]; ++x)
                    Set(p, x, y, AValueAt(p, x, y));
    }
    bool GuardsIntact() const
    {
        for (int p = 0; p < Planes; ++p)
            for (int y = 0; y < PlaneHeight[p]; ++y)
                for (int i = PlaneWidth[p] * Bytes; i < Pic.linesize[p]; ++i)
                    if (Memory[p][static_cast<size_t>(y) * Pic.linesize[p] + i] != kGuard)
                        return false;
        return true;
    }

    AVPixelFormat Format;
    int Width, Height, Bytes = 1, Planes = 0;
    int PlaneWidth[4] = {}, PlaneHeight[4] = {};
    std::vector<uint8_t> Memory[4];
    TPicturePlanes Pic;
};

class VideoOpsTest : public ::testing::Test {
protected:
    void SetUp() override { test::BindLibrariesForTests(); }
};

// Formats the encoders take, with their chroma subsampling.
const AVPixelFormat kPlanarFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
    AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUVA420P,
    AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE};

TEST_F(VideoOpsTest, UnsupportedFormatsAreRefused)
{
    // Y, Cb, Cr at 8 bits. Their values do not matter here, since each call must be refused.
    const int color[3] = {16, 128, 128};
    // Big-endian 10-bit, packed and semi-planar formats are refused by padding and deinterlacing.
    // The crop test below shows that crop accepts several of them.
    for (AVPixelFormat f : {AV_PIX_FMT_RGB24, AV_PIX_FMT_NV12, AV_PIX_FMT_YUYV422, AV_PIX_FMT_PAL8,
             AV_PIX_FMT_YUV420P10BE, AV_PIX_FMT_MONOBLACK, AV_PIX_FMT_NONE}) {
        SCOPED_TRACE(f);
        TPicturePlanes any;
        EXPECT_FALSE(IsPlanarPictureFormat(f));
        // Argument order: output, optional source, height, width, format, then top, bottom, left,
        // right and color.
        EXPECT_LT(PadPicture(any, nullptr, 16, 16, f, 2, 2, 2, 2, color), 0);
        EXPECT_LT(DeinterlacePicture(any, any, f, 16, 16), 0);
    }
    // A crop view cannot point into the middle of a byte.
    for (AVPixelFormat f : {AV_PIX_FMT_MONOBLACK, AV_PIX_FMT_NONE}) {
        TPicturePlanes any;
        EXPECT_LT(CropPicture(any, any, f, 2, 2), 0);
    }
}

TEST_F(VideoOpsTest, CropViewsOfPackedAndSemiPlanarPictures)
{
    // Only pointer offsets are checked and no sample is read. The static buffers just give real
    // addresses to offset from.
    static uint8_t memory[2][4096];
    TPicturePlanes source;
    source.data[0] = memory[0];
    source.data[1] = memory[1];
    source.linesize[0] = 200;
    source.linesize[1] = 100;
    const struct {
        AVPixelFormat Format;
        ptrdiff_t Offset0, Offset1; // bytes into planes 0 and 1 for top 4, left 8
    } cases[] = {
        {AV_PIX_FMT_RGB24, 4 * 200 + 8 * 3, 0}, {AV_PIX_FMT_BGRA, 4 * 200 + 8 * 4, 0},
        {AV_PIX_FMT_YUYV422, 4 * 200 + 8 * 2, 0}, {AV_PIX_FMT_NV12, 4 * 200 + 8, 2 * 100 + 8},
        {AV_PIX_FMT_PAL8, 4 * 200 + 8, 0}, // the palette stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ff::av_get_pix_fmt_name(c.Format));
        TPicturePlanes view;
        ASSERT_EQ(CropPicture(view, source, c.Format, 4, 8), 0);
        EXPECT_EQ(view.data[0] - memory[0], c.Offset0);
        EXPECT_EQ(view.data[1] - memory[1], c.Offset1);
        EXPECT_EQ(view.linesize[0], 200);
        EXPECT_EQ(view.linesize[1], 100);
    }
}

TEST_F(VideoOpsTest, CropIsAViewAtTheSubsampledOffsets)
{
    for (AVPixelFormat f : kPlanarFormats) {
        SCOPED_TRACE(ff::av_get_pix_fmt_name(f));
        TTestPicture pic(f, 32, 16);
        pic.Fill([](int p, int x, int y) { return (p * 64 + y * 8 + x) & 0xFF; });
        TPicturePlanes view;
        // The arguments are the view, the source, the format, then top and left. For YUV410P, the
        // 4:1:0 subsampling puts the chroma offset at column 8 >> 2 = 2 and row 4 >> 2 = 1.
        ASSERT_EQ(CropPicture(view, pic.Pic, f, 4, 8), 0);
        const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(f);
        for (int p = 0; p < pic.Planes; ++p) {
            const bool chroma = p == 1 || p == 2;
            const int dx = chroma ? 8 >> desc->log2_chroma_w : 8;
            const int dy = chroma ? 4 >> desc->log2_chroma_h : 4;
            EXPECT_EQ(view.linesize[p], pic.Pic.linesize[p]);
            // Pointers into the source, not a copy.
            EXPECT_EQ(view.data[p], pic.Pic.data[p] + dy * pic.Pic.linesize[p] + dx * pic.Bytes)
                << "plane " << p;
            // The view is read with the source's linesize, so its first sample is the source
            // sample at the offset.
            EXPECT_EQ(pic.Get(view, p, 0, 0), pic.Get(p, dx, dy));
        }
    }
    TTestPicture pic(AV_PIX_FMT_YUV420P, 16, 16);
    TPicturePlanes view;
    // A negative top is refused.
    EXPECT_LT(CropPicture(view, pic.Pic, AV_PIX_FMT_YUV420P, -2, 0), 0);
}

struct TPadCase {
    const char* Name;
    int Top, Bottom, Left, Right;
    bool WithSource;
};

TEST_F(VideoOpsTest, PadPaintsBordersAndPlacesTheSourceInside)
{
    const TPadCase cases[] = {
        {"all sides", 4, 2, 6, 2, true},
        {"letterbox", 8, 8, 0, 0, true},
        {"pillarbox", 0, 0, 4, 4, true},
        {"nothing", 0, 0, 0, 0, true},
        {"borders only", 2, 4, 4, 2, false},
    };
    const int color[3] = {50, 60, 70};
    for (AVPixelFormat f : kPlanarFormats) {
        const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(f);
        // Border colors are given at 8 bits and scaled to the sample depth: 50 becomes 200 at 10
        // bits.
        const int scale = desc->comp[0].depth > 8 ? 1 << (desc->comp[0].depth - 8) : 1;
        for (const TPadCase& c : cases) {
            SCOPED_TRACE(std::string(ff::av_get_pix_fmt_name(f)) + " " + c.Name);
            const int width = 32, height = 24;
            TTestPicture out(f, width, height);
            // With no source, the inside must keep these 1s untouched. The rows without a source
            // check exactly that.
            out.Fill([](int, int, int) { return 1; }); // stands for a scaler's output
            TTestPicture src(f, width - c.Left - c.Right, height - c.Top - c.Bottom);
            src.Fill([](int p, int x, int y) { return 100 + p * 10 + ((x + y) & 7); });
            ASSERT_EQ(PadPicture(out.Pic, c.WithSource ? &src.Pic : nullptr, height, width, f, c.Top,
                          c.Bottom, c.Left, c.Right, color),
                0);
            EXPECT_TRUE(out.GuardsIntact());
            for (int p = 0; p < out.Planes; ++p) {
                const bool chroma = p == 1 || p == 2;
                const int hs = chroma ? desc->log2_chroma_w : 0, vs = chroma ? desc->log2_chroma_h : 0;
                // A chroma border is the luma border shifted by the subsampling. A left pad of 6
                // gives 3 chroma columns at 4:2:0, and 6 >> 2 = 1 at 4:1:1.
                const int x0 = c.Left >> hs, x1 = out.PlaneWidth[p] - (c.Right >> hs);
                const int y0 = c.Top >> vs, y1 = out.PlaneHeight[p] - (c.Bottom >> vs);
                // The alpha plane's border is fully opaque: 255 for YUVA420P.
                const int border = p < 3 ? color[p] * scale : (1 << desc->comp[0].depth) - 1;
                int wrong = 0;
                for (int y = 0; y < out.PlaneHeight[p]; ++y)
                    for (int x = 0; x < out.PlaneWidth[p]; ++x) {
                        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                        const int want = !inside ? border : c.WithSource ? src.Get(p, x - x0, y - y0) : 1;
                        wrong += out.Get(p, x, y) != want;
                    }
                EXPECT_EQ(wrong, 0) << "plane " << p;
            }
        }
    }
    TTestPicture out(AV_PIX_FMT_YUV420P, 16, 16);
    // 10 + 8 rows of padding exceed the height of 16, and a negative pad is refused too.
    EXPECT_LT(PadPicture(out.Pic, nullptr, 16, 16, AV_PIX_FMT_YUV420P, 10, 8, 0, 0, color), 0);
    EXPECT_LT(PadPicture(out.Pic, nullptr, 16, 16, AV_PIX_FMT_YUV420P, 0, 0, -2, 0, color), 0);
}

TEST_F(VideoOpsTest, DeinterlaceRemovesCombingAndKeepsTheTopField)
{
    for (AVPixelFormat f : kPlanarFormats) {
        SCOPED_TRACE(ff::av_get_pix_fmt_name(f));
        // The heights cover an even one, an odd one and the smallest with two fields.
        for (int height : {16, 15, 2}) {
            SCOPED_TRACE(height);
            // Fields that disagree completely: every line of the top field is
            // 200 and every line of the bottom field 40.
            TTestPicture comb(f, 20, height), out(f, 20, height);
            comb.Fill([](int, int, int y) { return y % 2 ? 40 : 200; });
            ASSERT_EQ(DeinterlacePicture(out.Pic, comb.Pic, f, 20, height), 0);
            EXPECT_TRUE(out.GuardsIntact());
            int wrong = 0;
            for (int p = 0; p < out.Planes; ++p)
                for (int y = 0; y < out.PlaneHeight[p]; ++y)
                    for (int x = 0; x < out.PlaneWidth[p]; ++x)
                        wrong += out.Get(p, x, y) != 200;
            EXPECT_EQ(wrong, 0);
        }
        // A picture without motion between the fields (a vertical ramp) comes
        // out unchanged: the filter only removes what differs between fields.
        TTestPicture ramp(f, 8, 32), out(f, 8, 32);
        ramp.Fill([](int, int x, int y) { return 20 + 6 * y + x; });
        ASSERT_EQ(DeinterlacePicture(out.Pic, ramp.Pic, f, 8, 32), 0);
        for (int p = 0; p < out.Planes; ++p)
            for (int y = 2; y < out.PlaneHeight[p] - 2; ++y)
                for (int x = 0; x < out.PlaneWidth[p]; ++x)
                    ASSERT_EQ(out.Get(p, x, y), ramp.Get(p, x, y))
                        << "plane " << p << " at " << x << "," << y;
    }
}

TEST_F(VideoOpsTest, DeinterlaceClipsToTheSampleRange)
{
    // Sharp detail overshoots the filter both ways: results stay in range.
    for (AVPixelFormat f : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE}) {
        SCOPED_TRACE(ff::av_get_pix_fmt_name(f));
        const int max = (1 << ff::av_pix_fmt_desc_get(f)->comp[0].depth) - 1;
        for (bool bright : {true, false}) {
            SCOPED_TRACE(bright);
            const int on = bright ? max : 0, off = bright ? 0 : max;
            const int lines[8] = {off, off, on, on, on, off, off, on};
            TTestPicture pic(f, 4, 8), out(f, 4, 8);
            pic.Fill([&](int, int, int y) { return lines[y]; });
            ASSERT_EQ(DeinterlacePicture(out.Pic, pic.Pic, f, 4, 8), 0);
            // Line 3: (-l1 + 4 l2 + 2 l3 + 4 l4 - l5) / 8 = 10/8 of the step.
            EXPECT_EQ(out.Get(0, 0, 3), on);
            for (int y = 0; y < 8; ++y) {
                EXPECT_GE(out.Get(0, 0, y), 0);
                EXPECT_LE(out.Get(0, 0, y), max);
            }
        }
    }
}

struct TVsyncCase {
    const char* Name;
    int VideoSync;
    double TimeBase;
    double SyncFrames; // input clock in frames of the time base
    int64_t SyncOpts;
    // Count is how many times the picture goes out, with 0 meaning dropped. NewSyncOpts is the
    // output clock expected afterwards.
    int64_t Count;
    int64_t NewSyncOpts;
    // Started marks that a picture has already gone out. The rows below show that passthrough then
    // drops a picture whose clock falls on the previous slot.
    bool Started = false;
};

TEST(VideoSyncTest, DecidesDropsDuplicatesAndClock)
{
    const double tb25 = 1.0 / 25;
    // VideoSync -1 is auto, 0 passthrough, 1 cfr and 2 vfr, as the row names say. Ties round to
    // even: 2.5 ahead gives 2 copies and 3.5 gives 4. Auto with a time base of 1 ms or finer
    // follows the clock like passthrough, while cfr at 1/2000 still fills the gap with 30 - 10 =
    // 20 copies.
    const TVsyncCase cases[] = {
        {"auto, 3 frames ahead: emitted 3 times", -1, tb25, 13.0, 10, 3, 10},
        {"auto, 1.2 behind: dropped", -1, tb25, 8.8, 10, 0, 10},
        {"auto, 1.0 behind: once", -1, tb25, 9.0, 10, 1, 10},
        {"auto, 1.1 ahead: once", -1, tb25, 11.1, 10, 1, 10},
        {"auto, 2.5 ahead: ties to even", -1, 1.0 / 32, 12.5, 10, 2, 10},
        {"auto, 3.5 ahead: ties to even", -1, 1.0 / 32, 13.5, 10, 4, 10},
        {"cfr, on time", 1, tb25, 10.0, 10, 1, 10},
        {"cfr with a fine time base still syncs", 1, 1.0 / 2000, 30.0, 10, 20, 10},
        {"passthrough: clock followed, never dup", 0, tb25, 17.4, 10, 1, 17},
        {"passthrough: clock followed, never drop", 0, tb25, 2.0, 10, 1, 2},
        {"vfr: jumps to the clock instead of dup", 2, 1.0 / 32, 14.5, 10, 1, 14},
        {"vfr: still drops", 2, tb25, 8.0, 10, 0, 10},
        {"auto with a fine time base: follows", -1, 1.0 / 2000, 30.0, 10, 1, 30},
        {"auto at exactly 1 ms: follows", -1, 0.001, 30.0, 10, 1, 30},
        {"passthrough after a picture: the same slot is dropped", 0, tb25, 9.4, 10, 0, 10, true},
        {"passthrough after a picture: the next slot goes out", 0, tb25, 10.0, 10, 1, 10, true},
        {"vfr after a picture: a step back is dropped", 2, tb25, 9.2, 10, 0, 10, true},
        {"cfr after a picture: on time", 1, tb25, 10.0, 10, 1, 10, true},
    };
    for (const TVsyncCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TVideoSyncInput in;
        in.VideoSync = c.VideoSync;
        in.TimeBase = c.TimeBase;
        // The clock is turned into seconds: 13 frames at 1/25 is 0.52 s.
        in.SyncSeconds = c.SyncFrames * c.TimeBase;
        in.SyncOpts = c.SyncOpts;
        in.Started = c.Started;
        const TVideoSyncResult r = DecideVideoSync(in);
        EXPECT_EQ(r.Count, c.Count);
        EXPECT_EQ(r.SyncOpts, c.NewSyncOpts);
    }
}

} // namespace
