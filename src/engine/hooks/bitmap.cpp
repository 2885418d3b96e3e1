/*
 * Builds a bitmap's zero-filled pixel store.
 */
#include "engine/hooks/bitmap.h"

#include <algorithm>

namespace trevalux {

// Rows round up to whole 4-byte words: a width of 5 gives (15 + 3) / 4 * 4 = 16 bytes per line.
TBitmap::TBitmap(int AWidth, int AHeight)
    : FWidth(std::max(AWidth, 0))
    , FHeight(std::max(AHeight, 0))
    , FBytesPerLine((FWidth * 3 + 3) / 4 * 4)
    , Pixels(static_cast<size_t>(FBytesPerLine) * static_cast<size_t>(FHeight))
{
}

} // namespace trevalux
