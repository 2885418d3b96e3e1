// Turning pictures upright. A camera held upright stores its picture on its
// side and says in the container how a player must turn it (a display matrix:
// a quarter, half or three-quarter turn, possibly mirrored). The formats we
// write mostly cannot say that, so the video path turns the pictures
// themselves before cropping, scaling and padding.
//
// The eight ways a picture can be turned onto its grid are one TPictureTurn:
// rows and columns exchanged or not, then mirrored left to right and/or top
// to bottom. The functions touch nothing but their arguments (they only read
// the pixel format descriptors and a stream's side data), never allocate and
// may be called from any thread. TurnPicture writes into a picture the
// caller owns and reuses.
#pragma once

#include <cstdint>

#include "engine/av/ffmpeg.h"
#include "engine/transcode/video_ops.h"

namespace trevalux {

// Stored pixel (x, y) of a W x H picture lands on upright pixel (x', y'):
// with (u, v) = Swap ? (y, x) : (x, y), x' = FlipX ? W' - 1 - u : u and
// y' = FlipY ? H' - 1 - v : v, where W' x H' is the upright size (H x W when
// Swap).
struct TPictureTurn {
    bool Swap = false; // stored rows become upright columns (a quarter turn)
    bool FlipX = false;
    bool FlipY = false;

    bool IsIdentity() const { return !Swap && !FlipX && !FlipY; }
    // The same turn as a clockwise turn of 0, 90, 180 or 270 degrees followed,
    // when Mirrored, by mirroring left to right.
    int Degrees() const;
    bool Mirrored() const;
    bool operator==(const TPictureTurn&) const = default;
};

// The turn of ADegrees clockwise (any multiple of 90, negative too; other
// values round to the nearest quarter), then a left-right mirror.
TPictureTurn PictureTurnFromDegrees(int ADegrees, bool AMirrored);

// The turn a display matrix (nine 32-bit values, the layout of the
// containers' display-matrix side data) asks for. A matrix that is no
// quarter turn is rounded to the nearest one; a null or empty matrix gives no
// turn.
TPictureTurn PictureTurnFromDisplayMatrix(const int32_t* AMatrix);

// The turn AStream's display matrix (its side data) asks for; none when it
// has none. Reads the stream only.
TPictureTurn DisplayTurnOf(const AVStream* AStream);

// What a conversion does with AStream's pictures: the turn of its display
// matrix when they can be turned (TurnedPixelFormat, for the pixel format the
// stream states), otherwise none.
TPictureTurn UprightTurnOf(const AVStream* AStream);

// Size and sample aspect of the upright picture.
void TurnedSize(TPictureTurn ATurn, int AWidth, int AHeight, int& AUprightWidth, int& AUprightHeight);
AVRational TurnedSampleAspect(TPictureTurn ATurn, AVRational ASampleAspect);

// The pixel format of the upright picture: AFormat itself (always when ATurn
// is no turn), except that a quarter turn of 4:2:2 makes it 4:4:0 (and
// back). AV_PIX_FMT_NONE when
// TurnPicture cannot turn such pictures: bitstream, hardware and paletted
// formats, packed formats with subsampled chroma (yuyv422 ...) and quarter
// turns of other unequally subsampled formats (yuv411p ...).
AVPixelFormat TurnedPixelFormat(AVPixelFormat AFormat, TPictureTurn ATurn);

// Writes the upright picture of the AWidth x AHeight picture ASource (pixel
// format AFormat) into ADest, which has the upright size and the format
// TurnedPixelFormat gives and does not overlap ASource. Planar, semi-planar
// and packed formats of any sample size. Returns 0, or -1 when the format
// cannot be turned or the size is empty.
int TurnPicture(TPicturePlanes& ADest, const TPicturePlanes& ASource, AVPixelFormat AFormat, int AWidth,
    int AHeight, TPictureTurn ATurn);

} // namespace trevalux
