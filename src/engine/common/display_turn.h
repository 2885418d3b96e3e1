// How a stored picture is to be turned to be seen upright. A camera held
// upright stores its picture on its side and says in the container how a
// player must turn it: a display matrix on the video stream (a quarter, half
// or three-quarter turn, possibly mirrored). The probe reports it and the
// transcoder turns the pictures by it (transcode/picture_turn.h).
//
// The functions touch nothing but their arguments (DisplayTurnOf reads a
// stream's side data), never allocate and may be called from any thread.
#pragma once

#include <cstdint>

#include "engine/av/ffmpeg.h"

namespace trevalux {

// The eight ways a picture can be turned onto its grid: rows and columns
// exchanged or not, then mirrored left to right and/or top to bottom.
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
// has none.
TPictureTurn DisplayTurnOf(const AVStream* AStream);

// Size and sample aspect of the upright picture.
void TurnedSize(TPictureTurn ATurn, int AWidth, int AHeight, int& AUprightWidth, int& AUprightHeight);
AVRational TurnedSampleAspect(TPictureTurn ATurn, AVRational ASampleAspect);

} // namespace trevalux
