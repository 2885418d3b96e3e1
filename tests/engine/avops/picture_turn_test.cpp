/*
 * Checks picture turning against a slow reference: TurnPicture, TurnedPixelFormat, TurnedSize,
 * TurnedSampleAspect and the two ways of building a TPictureTurn. A test builds the turn, asks
 * TurnedPixelFormat and TurnedSize for the upright layout, allocates a guarded TPicture for source
 * and destination, fills the source and calls TurnPicture. Each plane is then read back as a TGrid
 * and compared with Reference applied to the matching source plane. Guard bytes after every line
 * show writes past the plane. The FFmpeg libraries are bound in SetUp before any descriptor
 * lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/binding/ffmpeg_api.h"
#include "engine/transcode/picture_turn.h"
#include "support/test_support.h"

using namespace trevalux;

namespace {

// Divides by 2^AShift rounding up, by negating around an arithmetic right shift, which rounds
// down. For example, CeilShift(7, 1) = -((-7) >> 1) = -(-4) = 4, the chroma width of a 7-pixel
// 4:2:0 line.
int CeilShift(int AValue, int AShift)
{
    return -((-AValue) >> AShift);
}

// The elements of one plane as a grid (row by row), each element's bytes
// packed into one number.
struct TGrid {
    int Width = 0;
    int Height = 0;
    std::vector<uint64_t> Cells;
    // The index is row-major. The cast to size_t comes before the multiply, so the product is not
    // formed in int.
    uint64_t At(int AX, int AY) const { return Cells[static_cast<size_t>(AY) * Width + AX]; }
    // The defaulted comparison also compares Width and Height, so equal cells in a grid with
    // swapped dimensions still differ.
    bool operator==(const TGrid&) const = default;
};

// The reference: a quarter turn clockwise, done the obvious way.
TGrid QuarterClockwise(const TGrid& AGrid)
{
    // Width and height swap. Output cell (x, y) takes source column y of row Height - 1 - x. For a
    // 7x5 source the output is 5x7, and its (0, 0) is source (0, 4), the bottom-left corner, as a
    // clockwise quarter turn requires.
    TGrid out {AGrid.Height, AGrid.Width, {}};
    out.Cells.resize(AGrid.Cells.size());
    for (int y = 0; y < out.Height; ++y)
        for (int x = 0; x < out.Width; ++x)
            out.Cells[static_cast<size_t>(y) * out.Width + x] = AGrid.At(y, AGrid.Height - 1 - x);
    return out;
}

TGrid MirrorLeftRight(const TGrid& AGrid)
{
    TGrid out = AGrid;
    for (int y = 0; y < AGrid.Height; ++y)
        for (int x = 0; x < AGrid.Width; ++x)
            out.Cells[static_cast<size_t>(y) * AGrid.Width + x] = AGrid.At(AGrid.Width - 1 - x, y);
    return out;
}

TGrid Reference(TGrid AGrid, int ADegrees, bool AMirrored)
{
    // The turn is applied before the mirror, so (90, true) means turn first, then mirror. ADegrees
    // is expected to be 0, 90, 180 or 270, as in kAllTurns.
    for (int q = 0; q < ADegrees / 90; ++q)
        AGrid = QuarterClockwise(AGrid);
    return AMirrored ? MirrorLeftRight(AGrid) : AGrid;
}

// A picture in its own memory: every plane's lines are wider than the plane
// and end in guard bytes, so writes past a line show up.
class TPicture {
public:
    static constexpr uint8_t kGuard = 0xEE;

    TPicture(AVPixelFormat AFormat, int AWidth, int AHeight)
    {
        const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AFormat);
        for (int c = 0; c < desc->nb_components; ++c) {
            const AVComponentDescriptor& comp = desc->comp[c];
            // A plane's element size is the largest step of the components stored in it. The NV12
            // chroma plane thus gets 2 bytes (one U and one V per element), and RGB24 gets 3.
            Bytes[comp.plane] = std::max(Bytes[comp.plane], comp.step);
            Planes = std::max(Planes, comp.plane + 1);
        }
        // A plane of chroma samples only is subsampled.
        for (int c : {1, 2})
            if (c < desc->nb_components && desc->comp[c].plane != desc->comp[0].plane)
                Chroma[desc->comp[c].plane] = true;
        for (int p = 0; p < Planes; ++p) {
            Width[p] = Chroma[p] ? CeilShift(AWidth, desc->log2_chroma_w) : AWidth;
            Height[p] = Chroma[p] ? CeilShift(AHeight, desc->log2_chroma_h) : AHeight;
            // Each line has 8 spare bytes after its data. Like the rest of the buffer, these start
            // as kGuard.
            const int line = Width[p] * Bytes[p] + 8;
            Memory[p].assign(static_cast<size_t>(line) * Height[p], kGuard);
            Pic.data[p] = Memory[p].data();
            Pic.linesize[p] = line;
        }
    }

    // Every element gets its own value.
    void Fill()
    {
        // The bytes run through value * 7 + 3 modulo 256: 10, 73, 2, and so on. Multi-byte
        // elements therefore mix several steps of the sequence.
        uint8_t value = 1;
        for (int p = 0; p < Planes; ++p)
            for (int y = 0; y < Height[p]; ++y)
                for (int x = 0; x < Width[p] * Bytes[p]; ++x)
                    Pic.data[p][y * Pic.linesize[p] + x] = value = static_cast<uint8_t>(value * 7 + 3);
    }

    TGrid Grid(int APlane) const
    {
        TGrid grid {Width[APlane], Height[APlane], {}};
        for (int y = 0; y < grid.Height; ++y)
            for (int x = 0; x < grid.Width; ++x) {
                uint64_t cell = 0;
                // Each element's bytes are copied into the low bytes of a zeroed 64-bit cell.
                // RGBA64LE's 8 bytes still fit. Source and destination are packed the same way, so
                // the grid comparison is byte-exact.
                std::memcpy(&cell, Pic.data[APlane] + y * Pic.linesize[APlane] + x * Bytes[APlane],
                    static_cast<size_t>(Bytes[APlane]));
                grid.Cells.push_back(cell);
            }
        return grid;
    }

    bool GuardsIntact() const
    {
        // Only the bytes between Width * Bytes and linesize of each line are checked.
        for (int p = 0; p < Planes; ++p)
            for (int y = 0; y < Height[p]; ++y)
                for (int x = Width[p] * Bytes[p]; x < Pic.linesize[p]; ++x)
                    if (Pic.data[p][y * Pic.linesize[p] + x] != kGuard)
                        return false;
        return true;
    }

    // Pic.data points into the private Memory vectors. A TPicture must therefore outlive every use
    // of its Pic.
    TPicturePlanes Pic;
    int Planes = 0;
    int Bytes[4] = {0, 0, 0, 0};
    bool Chroma[4] = {false, false, false, false};
    int Width[4] = {0, 0, 0, 0};
    int Height[4] = {0, 0, 0, 0};

private:
    std::vector<uint8_t> Memory[4];
};

struct TTurnCase {
    int Degrees;
    bool Mirrored;
};

constexpr TTurnCase kAllTurns[]
    = {{0, false}, {90, false}, {180, false}, {270, false}, {0, true}, {90, true}, {180, true}, {270, true}};

class PictureTurnTest : public testing::Test {
protected:
    // The libraries are bound before av_pix_fmt_desc_get is reached through ff.
    void SetUp() override { test::BindLibrariesForTests(); }
};

TEST_F(PictureTurnTest, EveryTurnOfEveryLayoutMatchesTheReference)
{
    // Odd sizes, so that subsampled planes have a partial last sample.
    const struct {
        AVPixelFormat Format;
        const char* Layout;
    } formats[] = {
        {AV_PIX_FMT_GRAY8, "one byte, one plane"},
        {AV_PIX_FMT_YUV420P, "planar 4:2:0"},
        {AV_PIX_FMT_YUVJ422P, "planar 4:2:2, becomes 4:4:0 by a quarter turn"},
        {AV_PIX_FMT_YUV440P, "planar 4:4:0, becomes 4:2:2 by a quarter turn"},
        {AV_PIX_FMT_YUV422P10LE, "16-bit samples, 4:2:2"},
        {AV_PIX_FMT_YUV420P10LE, "16-bit samples, 4:2:0"},
        {AV_PIX_FMT_YUV444P, "planar 4:4:4"},
        {AV_PIX_FMT_YUVA420P, "planar with alpha"},
        {AV_PIX_FMT_NV12, "semi-planar: two-byte chroma pairs"},
        {AV_PIX_FMT_RGB24, "packed three bytes"},
        {AV_PIX_FMT_BGRA, "packed four bytes"},
        {AV_PIX_FMT_RGB48LE, "packed six bytes"},
        {AV_PIX_FMT_RGBA64LE, "packed eight bytes"},
    };
    // With 7x5, a 4:2:0 picture has 4x3 chroma planes whose last column and row are partial.
    constexpr int kWidth = 7;
    constexpr int kHeight = 5;
    for (const auto& f : formats) {
        for (const TTurnCase& t : kAllTurns) {
            SCOPED_TRACE(testing::Message()
                << f.Layout << ", " << t.Degrees << " degrees" << (t.Mirrored ? " mirrored" : ""));
            const TPictureTurn turn = PictureTurnFromDegrees(t.Degrees, t.Mirrored);
            // A quarter turn swaps horizontal and vertical subsampling, so the destination may
            // need another format, as the Layout texts show. The destination picture is laid out
            // from that format and the turned size.
            const AVPixelFormat upright_format = TurnedPixelFormat(f.Format, turn);
            ASSERT_NE(upright_format, AV_PIX_FMT_NONE);
            int width = 0;
            int height = 0;
            TurnedSize(turn, kWidth, kHeight, width, height);
            TPicture source(f.Format, kWidth, kHeight);
            source.Fill();
            TPicture upright(upright_format, width, height);
            // Grids are compared plane by plane, so the turned format must keep the plane count.
            ASSERT_EQ(upright.Planes, source.Planes);
            // The arguments are destination, source, the source's format and the source's size. 0
            // means success.
            ASSERT_EQ(TurnPicture(upright.Pic, source.Pic, f.Format, kWidth, kHeight, turn), 0);
            for (int p = 0; p < source.Planes; ++p) {
                SCOPED_TRACE(testing::Message() << "plane " << p);
                EXPECT_EQ(upright.Grid(p), Reference(source.Grid(p), t.Degrees, t.Mirrored));
            }
            EXPECT_TRUE(upright.GuardsIntact());
        }
    }
}

TEST_F(PictureTurnTest, LargePicturesAreTurnedAcrossStripBoundaries)
{
    // Wider than one 64-column strip of the quarter turn, with a partial last strip.
    for (const TTurnCase& t : kAllTurns) {
        SCOPED_TRACE(testing::Message() << t.Degrees << (t.Mirrored ? " mirrored" : ""));
        const TPictureTurn turn = PictureTurnFromDegrees(t.Degrees, t.Mirrored);
        int width = 0;
        int height = 0;
        // 150 columns are two 64-column strips and a partial strip of 22. The 4:2:0 chroma planes
        // of 75x66 end in a partial strip as well.
        TurnedSize(turn, 150, 131, width, height);
        TPicture source(AV_PIX_FMT_YUV420P, 150, 131);
        source.Fill();
        TPicture upright(AV_PIX_FMT_YUV420P, width, height);
        ASSERT_EQ(TurnPicture(upright.Pic, source.Pic, AV_PIX_FMT_YUV420P, 150, 131, turn), 0);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(upright.Grid(p), Reference(source.Grid(p), t.Degrees, t.Mirrored));
    }
}

TEST_F(PictureTurnTest, RefusesWhatCannotBeMovedPixelByPixel)
{
    const TPictureTurn quarter = PictureTurnFromDegrees(90, false);
    const TPictureTurn half = PictureTurnFromDegrees(180, false);
    const struct {
        AVPixelFormat Format;
        TPictureTurn Turn;
        const char* Why;
    } cases[] = {
        {AV_PIX_FMT_YUYV422, half, "two pixels share their chroma inside one packed plane"},
        {AV_PIX_FMT_PAL8, half, "paletted"},
        {AV_PIX_FMT_MONOWHITE, half, "bits, not bytes"},
        {AV_PIX_FMT_BAYER_RGGB8, half, "a mosaic changes its pattern when turned"},
        {AV_PIX_FMT_YUV411P, quarter, "no format with 1:4 vertical chroma to turn into"},
        {AV_PIX_FMT_NV16, quarter, "no semi-planar 4:4:0 to turn into"},
        {AV_PIX_FMT_NONE, half, "no format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        EXPECT_EQ(TurnedPixelFormat(c.Format, c.Turn), AV_PIX_FMT_NONE);
        TPicturePlanes dest;
        TPicturePlanes source;
        // Default-constructed planes are passed, so refusal is checked with no picture memory
        // behind them.
        EXPECT_EQ(TurnPicture(dest, source, c.Format, 8, 8, c.Turn), -1);
    }
    // Without a quarter turn the subsampling stays as it is.
    EXPECT_EQ(TurnedPixelFormat(AV_PIX_FMT_YUV411P, half), AV_PIX_FMT_YUV411P);
    // A mirror alone keeps the format, even for NV16, which a quarter turn refuses.
    EXPECT_EQ(TurnedPixelFormat(AV_PIX_FMT_NV16, PictureTurnFromDegrees(0, true)), AV_PIX_FMT_NV16);
    TPicturePlanes dest;
    TPicturePlanes source;
    // A zero width is refused even for a supported format.
    EXPECT_EQ(TurnPicture(dest, source, AV_PIX_FMT_YUV420P, 0, 8, half), -1);
}

TEST(PictureTurnRuleTest, DegreesAndMirrorSurviveTheRoundTrip)
{
    for (const TTurnCase& t : kAllTurns) {
        SCOPED_TRACE(testing::Message() << t.Degrees << (t.Mirrored ? " mirrored" : ""));
        const TPictureTurn turn = PictureTurnFromDegrees(t.Degrees, t.Mirrored);
        EXPECT_EQ(turn.Degrees(), t.Degrees);
        EXPECT_EQ(turn.Mirrored(), t.Mirrored);
        EXPECT_EQ(turn.IsIdentity(), t.Degrees == 0 && !t.Mirrored);
    }
    // Degrees are reduced modulo 360, and negative turns wrap: -90 equals 270, and 450 equals 90.
    EXPECT_EQ(PictureTurnFromDegrees(-90, false), PictureTurnFromDegrees(270, false));
    EXPECT_EQ(PictureTurnFromDegrees(450, false), PictureTurnFromDegrees(90, false));
    EXPECT_EQ(PictureTurnFromDegrees(-180, true), PictureTurnFromDegrees(180, true));
}

TEST(PictureTurnRuleTest, DisplayMatricesAsContainersStoreThem)
{
    // 16.16 fixed point, w in 2.30; p' = a p + c q + x, q' = b p + d q + y.
    constexpr int32_t kOne = 1 << 16;
    constexpr int32_t kW = 1 << 30;
    const struct {
        const char* Name;
        int32_t Matrix[9];
        int Degrees;
        bool Mirrored;
    } cases[] = {
        {"identity", {kOne, 0, 0, 0, kOne, 0, 0, 0, kW}, 0, false},
        {"a phone held upright: 90 clockwise", {0, kOne, 0, -kOne, 0, 0, 0, 0, kW}, 90, false},
        {"upside down", {-kOne, 0, 0, 0, -kOne, 0, 0, 0, kW}, 180, false},
        {"270 clockwise", {0, -kOne, 0, kOne, 0, 0, 0, 0, kW}, 270, false},
        {"mirrored left to right", {-kOne, 0, 0, 0, kOne, 0, 0, 0, kW}, 0, true},
        {"mirrored top to bottom", {kOne, 0, 0, 0, -kOne, 0, 0, 0, kW}, 180, true},
        {"transposed", {0, kOne, 0, kOne, 0, 0, 0, 0, kW}, 90, true},
        {"anti-transposed", {0, -kOne, 0, -kOne, 0, 0, 0, 0, kW}, 270, true},
        // cos 80 and sin 80 degrees: the nearest quarter turn wins.
        {"80 degrees clockwise", {11380, 64540, 0, -64540, 11380, 0, 0, 0, kW}, 90, false},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false},
        // The shift into the picture does not change the turn.
        {"90 clockwise with a shift", {0, kOne, 0, -kOne, 0, 0, 360 * kOne, 0, kW}, 90, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPictureTurn turn = PictureTurnFromDisplayMatrix(c.Matrix);
        EXPECT_EQ(turn.Degrees(), c.Degrees);
        EXPECT_EQ(turn.Mirrored(), c.Mirrored);
    }
    EXPECT_TRUE(PictureTurnFromDisplayMatrix(nullptr).IsIdentity());
}

// A quarter turn swaps width and height and inverts the sample aspect, so 64:45 becomes 45:64. An
// unknown aspect of 0:1 keeps numerator 0.
TEST(PictureTurnRuleTest, UprightSizeAndSampleAspect)
{
    const TPictureTurn quarter = PictureTurnFromDegrees(90, false);
    const TPictureTurn half = PictureTurnFromDegrees(180, true);
    int width = 0;
    int height = 0;
    TurnedSize(quarter, 640, 360, width, height);
    EXPECT_EQ(width, 360);
    EXPECT_EQ(height, 640);
    TurnedSize(half, 640, 360, width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    const AVRational sar = TurnedSampleAspect(quarter, AVRational {64, 45});
    EXPECT_EQ(sar.num, 45);
    EXPECT_EQ(sar.den, 64);
    EXPECT_EQ(TurnedSampleAspect(half, AVRational {64, 45}).num, 64);
    EXPECT_EQ(TurnedSampleAspect(quarter, AVRational {0, 1}).num, 0);
}

} // namespace
