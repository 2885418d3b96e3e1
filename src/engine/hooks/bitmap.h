// TBitmap: the picture the custom-hook event (OnCustomHook) hands to its
// handler, as 24-bit pixels in blue, green, red byte order, rows top to
// bottom, each row starting on a 4-byte boundary.
//
// The handler may read and change the pixels through ScanLine; with AUpdate
// left true the engine converts them back into the picture that is encoded.
// Programs with Qt may view the pixels as an image without copying them:
//
//   QImage view(ABitmap->Bits(), ABitmap->Width(), ABitmap->Height(),
//               ABitmap->BytesPerLine(), QImage::Format_BGR888);
//   QPainter(&view).fillRect(8, 8, 64, 16, Qt::white);
//
// Ownership and threads: the engine owns the bitmap of each task; it lives
// until the task's run ends and is recreated when the pictures change size,
// so a handler must not keep the pointer. The engine holds the canvas lock
// (Lock/Unlock, re-entrant) while the handler runs on the task's thread;
// another thread that reads or draws on the bitmap takes the lock too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace trevalux {

class TBitmap {
public:
    static constexpr int kBitsPerPixel = 24;

    // A black bitmap of AWidth x AHeight pixels (negative sizes count as 0).
    TBitmap(int AWidth, int AHeight);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Bytes from the start of one row to the next (a multiple of 4).
    int BytesPerLine() const { return FBytesPerLine; }

    // The first pixel of row ARow (0 = top), 0 <= ARow < Height().
    uint8_t* ScanLine(int ARow) { return Pixels.data() + static_cast<size_t>(ARow) * FBytesPerLine; }
    const uint8_t* ScanLine(int ARow) const
    {
        return Pixels.data() + static_cast<size_t>(ARow) * FBytesPerLine;
    }
    // The first row, followed by the others; nullptr for an empty bitmap.
    uint8_t* Bits() { return Pixels.empty() ? nullptr : Pixels.data(); }
    const uint8_t* Bits() const { return Pixels.empty() ? nullptr : Pixels.data(); }

    // The canvas lock. lock/unlock make the bitmap usable with std::lock_guard.
    void Lock() { CanvasLock.lock(); }
    void Unlock() { CanvasLock.unlock(); }
    bool TryLock() { return CanvasLock.try_lock(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    int FWidth;
    int FHeight;
    int FBytesPerLine;
    std::vector<uint8_t> Pixels;
    std::recursive_mutex CanvasLock;
};

} // namespace trevalux
