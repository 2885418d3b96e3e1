/*
 * Converts between a container's display matrix, a clockwise degree count with an optional mirror,
 * and the Swap/FlipX/FlipY form of TPictureTurn, and derives the upright size and sample aspect
 * from a turn. DisplayTurnOf reads a stream's side data and passes a copied matrix to
 * PictureTurnFromDisplayMatrix; the other functions work only on their arguments.
 */
#include "engine/common/display_turn.h"

#include <cmath>
#include <cstring>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

int TPictureTurn::Degrees() const
{
    // With Swap set, FlipY picks the quarter: PictureTurnFromDegrees gives {Swap, FlipX} for 90
    // and {Swap, FlipY} for 270.
    if (Swap)
        return FlipY ? 270 : 90;
    return FlipY ? 180 : 0;
}

bool TPictureTurn::Mirrored() const
{
    // Swap with no flips reads as 90 degrees then mirrored, the same as PictureTurnFromDegrees(90,
    // true).
    return Swap ? FlipX == FlipY : FlipX != FlipY;
}

TPictureTurn PictureTurnFromDegrees(int ADegrees, bool AMirrored)
{
    // -90 gives -1 quarter, which the double modulo maps to 3 (270); 135 rounds to 2 because
    // lround rounds halves away from zero.
    const long quarters = std::lround(ADegrees / 90.0);
    TPictureTurn turn;
    switch (((quarters % 4) + 4) % 4) {
    case 1:
        turn = {true, true, false};
        break;
    case 2:
        turn = {false, true, true};
        break;
    case 3:
        turn = {true, false, true};
        break;
    default:
        break;
    }
    // The mirror is applied after the turn, so it flips the upright x axis.
    if (AMirrored)
        turn.FlipX = !turn.FlipX;
    return turn;
}

TPictureTurn PictureTurnFromDisplayMatrix(const int32_t* AMatrix)
{
    if (!AMatrix)
        return {};
    // x' = a x + c y, y' = b x + d y (plus a shift into the picture).
    const double a = AMatrix[0];
    const double b = AMatrix[1];
    const double c = AMatrix[3];
    const double d = AMatrix[4];
    TPictureTurn turn;
    // The larger pair decides: a quarter-turn matrix has a and d near zero, so Swap is set, and an
    // in-between matrix rounds to the dominant pair.
    if (std::fabs(a) + std::fabs(d) >= std::fabs(b) + std::fabs(c)) {
        turn.FlipX = a < 0;
        turn.FlipY = d < 0;
    } else {
        turn.Swap = true;
        turn.FlipX = c < 0;
        turn.FlipY = b < 0;
    }
    return turn;
}

TPictureTurn DisplayTurnOf(const AVStream* AStream)
{
    size_t size = 0;
    const uint8_t* data = ff::av_stream_get_side_data(AStream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // Side data shorter than nine values counts as no turn.
    if (!data || size < 9 * sizeof(int32_t))
        return {};
    int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    return PictureTurnFromDisplayMatrix(matrix);
}

void TurnedSize(TPictureTurn ATurn, int AWidth, int AHeight, int& AUprightWidth, int& AUprightHeight)
{
    AUprightWidth = ATurn.Swap ? AHeight : AWidth;
    AUprightHeight = ATurn.Swap ? AWidth : AHeight;
}

AVRational TurnedSampleAspect(TPictureTurn ATurn, AVRational ASampleAspect)
{
    // A zero part means an unknown aspect and passes unchanged; a swap inverts the ratio, so 4:3
    // becomes 3:4.
    if (!ATurn.Swap || ASampleAspect.num == 0 || ASampleAspect.den == 0)
        return ASampleAspect;
    return AVRational {ASampleAspect.den, ASampleAspect.num};
}

} // namespace trevalux
