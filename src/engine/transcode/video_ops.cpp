/*
 * Pixel operations on decoded pictures, plus the video sync decision. Padding and deinterlacing
 * work only on formats that GetPlanarLayout accepts: each component alone on its own plane, one or
 * two bytes per sample, 8 to 16 bits. Both work plane by plane and shrink the chroma planes by the
 * format's subsampling. Cropping accepts any described format except bitstream and hardware ones,
 * and it only moves plane pointers. DecideVideoSync does arithmetic on its input record alone.
 */
#include "engine/transcode/video_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

namespace {

// Geometry of one supported format: every component on a plane of its own,
// one or two bytes per sample.
struct TPlanarLayout {
    int planes = 0;
    int bytes = 1; // per sample
    int depth = 8;
    int chroma_w = 0; // log2 of the horizontal chroma subsampling
    int chroma_h = 0;
};

bool GetPlanarLayout(AVPixelFormat AFormat, TPlanarLayout& ALayout)
{
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AFormat);
    if (!desc || desc->nb_components < 1)
        return false;
    // Big-endian, paletted, bitstream, hardware, RGB, Bayer and float formats are refused, so what
    // remains is native-order planar YUV or gray, with or without alpha.
    constexpr uint64_t kRefused = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM
        | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT;
    if (desc->flags & kRefused)
        return false;
    const int depth = desc->comp[0].depth;
    const int bytes = depth <= 8 ? 1 : 2;
    if (depth < 8 || depth > 16)
        return false;
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        // Each component must fill its own plane with packed samples of the same depth. For
        // example, yuv420p has components 0, 1 and 2 on planes 0, 1 and 2, each with step 1.
        if (comp.plane != c || comp.step != bytes || comp.offset != 0 || comp.shift != 0
            || comp.depth != depth)
            return false;
    }
    ALayout.planes = desc->nb_components;
    ALayout.bytes = bytes;
    ALayout.depth = depth;
    ALayout.chroma_w = desc->log2_chroma_w;
    ALayout.chroma_h = desc->log2_chroma_h;
    return true;
}

bool IsChromaPlane(int APlane)
{
    return APlane == 1 || APlane == 2;
}

int CeilShift(int AValue, int AShift)
{
    // Divides by 2^AShift, rounding up. For example, 5 with shift 1 gives -((-5) >> 1) = -(-3) =
    // 3, so an odd width still covers its last chroma column.
    return -((-AValue) >> AShift);
}

// Writes ACount samples of AValue at ARow.
void FillSamples(uint8_t* ARow, int ACount, int AValue, int ABytes)
{
    if (ACount <= 0)
        return;
    if (ABytes == 1) {
        std::memset(ARow, AValue, static_cast<size_t>(ACount));
        return;
    }
    // 16-bit samples are stored in host byte order.
    const uint16_t v = static_cast<uint16_t>(AValue);
    uint16_t* p = reinterpret_cast<uint16_t*>(ARow);
    std::fill(p, p + ACount, v);
}

template <typename Sample>
void DeinterlacePlane(
    uint8_t* ADest, int ADestLine, const uint8_t* ASource, int ASourceLine, int AWidth, int AHeight, int AMax)
{
    // Rows outside the plane are mirrored at the edge, which keeps their field.
    auto row = [&](int y) {
        const int last = AHeight - 1;
        // Mirroring about the first or last row keeps the row's parity. With AHeight 4 (last 3),
        // row -2 maps to 2 and row 5 maps to 6 - 5 = 1. The loop repeats until the row is inside
        // the plane.
        while (last > 0 && (y < 0 || y > last))
            y = y < 0 ? -y : 2 * last - y;
        // A single-row plane skips the loop, and the clamp then pins every row to 0.
        y = std::clamp(y, 0, last);
        return reinterpret_cast<const Sample*>(ASource + static_cast<ptrdiff_t>(y) * ASourceLine);
    };
    for (int y = 0; y < AHeight; ++y) {
        Sample* out = reinterpret_cast<Sample*>(ADest + static_cast<ptrdiff_t>(y) * ADestLine);
        // Even rows, the kept field, are copied unchanged. Only odd rows are rebuilt from their
        // neighbours.
        if ((y & 1) == 0) {
            std::memcpy(out, row(y), static_cast<size_t>(AWidth) * sizeof(Sample));
            continue;
        }
        const Sample* m2 = row(y - 2);
        const Sample* m1 = row(y - 1);
        const Sample* c0 = row(y);
        const Sample* p1 = row(y + 1);
        const Sample* p2 = row(y + 2);
        for (int x = 0; x < AWidth; ++x) {
            // The weights -1, 4, 2, 4, -1 sum to 8, and +4 rounds the shift by 3. With every row
            // at 100, the sum is 800 and (804 >> 3) gives 100. The negative taps can push the
            // result past the range, which is why it is clamped to 0..AMax.
            const int sum = -m2[x] + 4 * m1[x] + 2 * c0[x] + 4 * p1[x] - p2[x];
            out[x] = static_cast<Sample>(std::clamp((sum + 4) >> 3, 0, AMax));
        }
    }
}

} // namespace

bool IsPlanarPictureFormat(AVPixelFormat AFormat)
{
    TPlanarLayout layout;
    return GetPlanarLayout(AFormat, layout);
}

int CropPicture(
    TPicturePlanes& ADest, const TPicturePlanes& ASource, AVPixelFormat AFormat, int ATop, int ALeft)
{
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AFormat);
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) || ATop < 0
        || ALeft < 0)
        return -1;
    // Per plane, the widest step of the components it holds and which
    // component that is: a plane led by a chroma component is subsampled.
    int step[4] = {0, 0, 0, 0};
    int leader[4] = {0, 0, 0, 0};
    int planes = 0;
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        // A tie keeps the earlier component as the plane's leader.
        if (comp.step > step[comp.plane]) {
            step[comp.plane] = comp.step;
            leader[comp.plane] = c;
        }
        planes = std::max(planes, comp.plane + 1);
    }
    // No samples are copied: ADest ends up pointing into ASource's memory, with the same line
    // sizes.
    TPicturePlanes view = ASource;
    for (int p = 0; p < planes; ++p) {
        const bool chroma = IsChromaPlane(leader[p]);
        // Chroma offsets are rounded down. In yuv420p, cropping 5 rows and 3 columns moves the
        // chroma planes by 2 rows and 1 column.
        const int top = chroma ? ATop >> desc->log2_chroma_h : ATop;
        const int left = chroma ? ALeft >> desc->log2_chroma_w : ALeft;
        view.data[p] = ASource.data[p] + static_cast<ptrdiff_t>(top) * ASource.linesize[p]
            + static_cast<ptrdiff_t>(left) * step[p];
    }
    ADest = view; // a palette (plane 1 of paletted formats) stays as it is
    return 0;
}

int PadPicture(TPicturePlanes& ADest, const TPicturePlanes* ASource, int AHeight, int AWidth,
    AVPixelFormat AFormat, int APadTop, int APadBottom, int APadLeft, int APadRight, const int AColor[3])
{
    TPlanarLayout layout;
    if (!GetPlanarLayout(AFormat, layout))
        return -1;
    // The combined pads on each axis may not exceed the picture's size.
    if (AWidth <= 0 || AHeight <= 0 || APadTop < 0 || APadBottom < 0 || APadLeft < 0 || APadRight < 0
        || APadLeft + APadRight > AWidth || APadTop + APadBottom > AHeight)
        return -1;
    const int max_value = (1 << layout.depth) - 1;
    for (int p = 0; p < layout.planes; ++p) {
        const int hs = IsChromaPlane(p) ? layout.chroma_w : 0;
        const int vs = IsChromaPlane(p) ? layout.chroma_h : 0;
        const int width = CeilShift(AWidth, hs);
        const int height = CeilShift(AHeight, vs);
        const int x0 = APadLeft >> hs;
        // The interior starts at x0 after the rounded-down left pad and ends before the
        // rounded-down right pad. For a width of 100, chroma_w 1, pad left 3 and pad right 5, the
        // chroma plane is 50 wide with x0 = 1 and x1 = 50 - 2 = 48. The max keeps the interior
        // from having negative width.
        const int x1 = std::max(x0, width - (APadRight >> hs));
        const int y0 = APadTop >> vs;
        const int y1 = std::max(y0, height - (APadBottom >> vs));
        // The alpha plane, when there is one, is made opaque.
        const int color8 = p < 3 ? std::clamp(AColor[p], 0, 255) : 255;
        // The 8-bit colour is shifted up to the plane's depth. At depth 10, colour 128 becomes
        // 512.
        const int value = p < 3 ? std::min(color8 << (layout.depth - 8), max_value) : max_value;
        const int bytes = layout.bytes;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = ADest.data[p] + static_cast<ptrdiff_t>(y) * ADest.linesize[p];
            if (y < y0 || y >= y1) {
                FillSamples(row, width, value, bytes);
                continue;
            }
            FillSamples(row, x0, value, bytes);
            FillSamples(row + static_cast<ptrdiff_t>(x1) * bytes, width - x1, value, bytes);
            if (ASource) {
                // Source row y - y0 fills destination row y. ASource therefore holds the unpadded
                // picture, and memmove allows it to overlap ADest. With a null ASource, the
                // interior keeps whatever ADest already held.
                const uint8_t* src = ASource->data[p] + static_cast<ptrdiff_t>(y - y0) * ASource->linesize[p];
                std::memmove(
                    row + static_cast<ptrdiff_t>(x0) * bytes, src, static_cast<size_t>(x1 - x0) * bytes);
            }
        }
    }
    return 0;
}

int DeinterlacePicture(
    TPicturePlanes& ADest, const TPicturePlanes& ASource, AVPixelFormat AFormat, int AWidth, int AHeight)
{
    TPlanarLayout layout;
    if (!GetPlanarLayout(AFormat, layout) || AWidth <= 0 || AHeight <= 0)
        return -1;
    const int max_value = (1 << layout.depth) - 1;
    for (int p = 0; p < layout.planes; ++p) {
        const int hs = IsChromaPlane(p) ? layout.chroma_w : 0;
        const int vs = IsChromaPlane(p) ? layout.chroma_h : 0;
        const int width = CeilShift(AWidth, hs);
        // Plane sizes are rounded up so that odd widths or heights keep their last chroma sample.
        const int height = CeilShift(AHeight, vs);
        if (layout.bytes == 1)
            DeinterlacePlane<uint8_t>(ADest.data[p], ADest.linesize[p], ASource.data[p], ASource.linesize[p],
                width, height, max_value);
        else
            DeinterlacePlane<uint16_t>(ADest.data[p], ADest.linesize[p], ASource.data[p], ASource.linesize[p],
                width, height, max_value);
    }
    return 0;
}

TVideoSyncResult DecideVideoSync(const TVideoSyncInput& AInput)
{
    TVideoSyncResult result;
    result.SyncOpts = AInput.SyncOpts;
    if (!(AInput.TimeBase > 0))
        return result; // no clock to follow
    // The sync time is converted to output time-base units. For example, 2.0 s at a time base of
    // 0.04 gives 50.
    const double position = AInput.SyncSeconds / AInput.TimeBase;
    // Sync is applied when VideoSync is positive, or when it is negative and the time base is over
    // 0.001. VideoSync 0 never applies it. Without sync, SyncOpts simply follows the clock.
    result.SyncApplied = AInput.VideoSync > 0 || (AInput.VideoSync != 0 && AInput.TimeBase > 0.001);
    if (!result.SyncApplied) {
        result.SyncOpts = std::llrint(position);
    } else {
        const double vdelta = position - static_cast<double>(AInput.SyncOpts);
        // A picture more than 1.1 units behind SyncOpts gets Count 0. In mode 2, SyncOpts is
        // re-based on the clock. Otherwise, a lead over 1.1 sets Count to the rounded lead:
        // position 53 against SyncOpts 50 gives Count 3.
        if (vdelta < -1.1)
            result.Count = 0;
        else if (AInput.VideoSync == 2)
            result.SyncOpts = std::llrint(position);
        else if (vdelta > 1.1)
            result.Count = std::llrint(vdelta);
    }
    // Once started, a result that would move SyncOpts backwards with a positive Count is turned
    // into Count 0, and SyncOpts keeps its value.
    if (AInput.Started && result.Count > 0 && result.SyncOpts < AInput.SyncOpts) {
        result.Count = 0;
        result.SyncOpts = AInput.SyncOpts;
    }
    return result;
}

} // namespace trevalux
