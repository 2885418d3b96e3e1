#include "engine/transcode/picture_turn.h"

#include <algorithm>
#include <cstring>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

namespace {

// Formats whose chroma is subsampled in one direction only: a quarter turn
// of one is the other.
constexpr struct {
    AVPixelFormat A;
    AVPixelFormat B;
} kQuarterTurnFormats[] = {
    {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV440P},
    {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ440P},
    {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV440P10LE},
    {AV_PIX_FMT_YUV422P10BE, AV_PIX_FMT_YUV440P10BE},
    {AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_YUV440P12LE},
    {AV_PIX_FMT_YUV422P12BE, AV_PIX_FMT_YUV440P12BE},
};

// Per plane: the bytes of one element (a sample, or a packed pixel) and
// whether the plane is subsampled like chroma.
struct TTurnLayout {
    int Planes = 0;
    int Bytes[4] = {0, 0, 0, 0};
    bool Subsampled[4] = {false, false, false, false};
    int ChromaW = 0; // log2 of the chroma subsampling
    int ChromaH = 0;
};

bool GetTurnLayout(AVPixelFormat AFormat, TTurnLayout& ALayout)
{
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AFormat);
    constexpr uint64_t kRefused
        = AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER;
    if (!desc || desc->nb_components < 1 || (desc->flags & kRefused))
        return false;
    TTurnLayout layout;
    bool holds_first[4] = {false, false, false, false};
    bool holds_chroma[4] = {false, false, false, false};
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        if (comp.plane < 0 || comp.plane > 3 || comp.step < 1)
            return false;
        layout.Bytes[comp.plane] = std::max(layout.Bytes[comp.plane], comp.step);
        layout.Planes = std::max(layout.Planes, comp.plane + 1);
        (c == 1 || c == 2 ? holds_chroma : holds_first)[comp.plane] = true;
    }
    const bool subsampled = desc->log2_chroma_w > 0 || desc->log2_chroma_h > 0;
    for (int p = 0; p < layout.Planes; ++p) {
        // Pixels that share their chroma with a neighbour inside one plane
        // (yuyv422, uyvy422 ...) cannot be moved one by one.
        if (subsampled && holds_first[p] && holds_chroma[p])
            return false;
        if (layout.Bytes[p] > 8 || layout.Bytes[p] == 5 || layout.Bytes[p] == 7)
            return false;
        layout.Subsampled[p] = holds_chroma[p] && !holds_first[p];
    }
    layout.ChromaW = desc->log2_chroma_w;
    layout.ChromaH = desc->log2_chroma_h;
    ALayout = layout;
    return true;
}

int CeilShift(int AValue, int AShift)
{
    return -((-AValue) >> AShift);
}

template <int N> struct TElement {
    uint8_t Bytes[N];
};

// Fills the ADestWidth x ADestHeight plane ADest from ASource, element by
// element, by the turn (see TPictureTurn for the mapping).
template <int N>
void TurnPlane(uint8_t* ADest, int ADestLine, const uint8_t* ASource, int ASourceLine, int ADestWidth,
    int ADestHeight, TPictureTurn ATurn)
{
    // Source bytes between two upright neighbours along a row (u + 1) and
    // along a column (v + 1).
    const ptrdiff_t along_row = ATurn.Swap ? ASourceLine : N;
    const ptrdiff_t along_column = ATurn.Swap ? N : ASourceLine;
    const ptrdiff_t step = ATurn.FlipX ? -along_row : along_row;
    // A quarter turn reads the source across its rows: strips of 64 upright
    // columns keep the source rows they read in the cache.
    const int strip = ATurn.Swap ? 64 : ADestWidth;
    for (int x0 = 0; x0 < ADestWidth; x0 += strip) {
        const int count = std::min(strip, ADestWidth - x0);
        const int u0 = ATurn.FlipX ? ADestWidth - 1 - x0 : x0;
        for (int y = 0; y < ADestHeight; ++y) {
            const int v = ATurn.FlipY ? ADestHeight - 1 - y : y;
            const uint8_t* src
                = ASource + static_cast<ptrdiff_t>(v) * along_column + static_cast<ptrdiff_t>(u0) * along_row;
            auto* out = reinterpret_cast<TElement<N>*>(ADest + static_cast<ptrdiff_t>(y) * ADestLine) + x0;
            for (int i = 0; i < count; ++i, src += step)
                std::memcpy(out + i, src, N);
        }
    }
}

void TurnPlaneOf(int ABytes, uint8_t* ADest, int ADestLine, const uint8_t* ASource, int ASourceLine,
    int ADestWidth, int ADestHeight, TPictureTurn ATurn)
{
    switch (ABytes) {
    case 1:
        return TurnPlane<1>(ADest, ADestLine, ASource, ASourceLine, ADestWidth, ADestHeight, ATurn);
    case 2:
        return TurnPlane<2>(ADest, ADestLine, ASource, ASourceLine, ADestWidth, ADestHeight, ATurn);
    case 3:
        return TurnPlane<3>(ADest, ADestLine, ASource, ASourceLine, ADestWidth, ADestHeight, ATurn);
    case 4:
        return TurnPlane<4>(ADest, ADestLine, ASource, ASourceLine, ADestWidth, ADestHeight, ATurn);
    case 6:
        return TurnPlane<6>(ADest, ADestLine, ASource, ASourceLine, ADestWidth, ADestHeight, ATurn);
    default:
        return TurnPlane<8>(ADest, ADestLine, ASource, ASourceLine, ADestWidth, ADestHeight, ATurn);
    }
}

} // namespace

TPictureTurn UprightTurnOf(const AVStream* AStream)
{
    const TPictureTurn turn = DisplayTurnOf(AStream);
    if (turn.IsIdentity()
        || TurnedPixelFormat(static_cast<AVPixelFormat>(AStream->codecpar->format), turn) == AV_PIX_FMT_NONE)
        return {};
    return turn;
}

AVPixelFormat TurnedPixelFormat(AVPixelFormat AFormat, TPictureTurn ATurn)
{
    if (ATurn.IsIdentity())
        return AFormat;
    TTurnLayout layout;
    if (!GetTurnLayout(AFormat, layout))
        return AV_PIX_FMT_NONE;
    if (!ATurn.Swap || layout.ChromaW == layout.ChromaH)
        return AFormat;
    for (const auto& pair : kQuarterTurnFormats) {
        if (pair.A == AFormat)
            return pair.B;
        if (pair.B == AFormat)
            return pair.A;
    }
    return AV_PIX_FMT_NONE;
}

int TurnPicture(TPicturePlanes& ADest, const TPicturePlanes& ASource, AVPixelFormat AFormat, int AWidth,
    int AHeight, TPictureTurn ATurn)
{
    TTurnLayout layout;
    if (AWidth <= 0 || AHeight <= 0 || TurnedPixelFormat(AFormat, ATurn) == AV_PIX_FMT_NONE
        || !GetTurnLayout(AFormat, layout))
        return -1;
    int width = 0;
    int height = 0;
    TurnedSize(ATurn, AWidth, AHeight, width, height);
    for (int p = 0; p < layout.Planes; ++p) {
        // The upright plane's subsampling is the stored one's, exchanged by a
        // quarter turn.
        const int hs = !layout.Subsampled[p] ? 0 : ATurn.Swap ? layout.ChromaH : layout.ChromaW;
        const int vs = !layout.Subsampled[p] ? 0 : ATurn.Swap ? layout.ChromaW : layout.ChromaH;
        TurnPlaneOf(layout.Bytes[p], ADest.data[p], ADest.linesize[p], ASource.data[p], ASource.linesize[p],
            CeilShift(width, hs), CeilShift(height, vs), ATurn);
    }
    return 0;
}

} // namespace trevalux
