// Turning pictures upright. The formats we write mostly cannot say how a
// player must turn a picture (the display matrix of phone clips), so the
// video path turns the pictures themselves before cropping, scaling and
// padding. The turn itself, read from the display matrix, is a TPictureTurn
// (common/display_turn.h).
//
// The functions touch nothing but their arguments (they only read the pixel
// format descriptors and a stream's side data), never allocate and may be
// called from any thread. TurnPicture writes into a picture the caller owns
// and reuses.
#pragma once

#include <cstdint>

#include "engine/av/ffmpeg.h"
#include "engine/common/display_turn.h"
#include "engine/transcode/video_ops.h"

namespace trevalux {

// What a conversion does with AStream's pictures: the turn of its display
// matrix when they can be turned (TurnedPixelFormat, for the pixel format the
// stream states), otherwise none.
TPictureTurn UprightTurnOf(const AVStream* AStream);

// The pixel format of the upright picture: AFormat itself (always when ATurn
// is no turn), except that a quarter turn of 4:2:2 makes it 4:4:0 (and
// back). AV_PIX_FMT_NONE when TurnPicture cannot turn such pictures:
// bitstream, hardware and paletted formats, packed formats with subsampled
// chroma (yuyv422 ...) and quarter turns of other unequally subsampled
// formats (yuv411p ...).
AVPixelFormat TurnedPixelFormat(AVPixelFormat AFormat, TPictureTurn ATurn);

// Writes the upright picture of the AWidth x AHeight picture ASource (pixel
// format AFormat) into ADest, which has the upright size and the format
// TurnedPixelFormat gives and does not overlap ASource. Planar, semi-planar
// and packed formats of any sample size. Returns 0, or -1 when the format
// cannot be turned or the size is empty.
int TurnPicture(TPicturePlanes& ADest, const TPicturePlanes& ASource, AVPixelFormat AFormat, int AWidth,
    int AHeight, TPictureTurn ATurn);

} // namespace trevalux
