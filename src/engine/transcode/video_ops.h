// Picture operations of the video output path that the media libraries no
// longer provide: a crop view, padding with a colour, a deinterlacer, and the
// video sync rule that decides how often a picture is emitted.
//
// Pictures are plain plane records (four plane pointers, four line sizes);
// the rows of 16-bit formats start on even addresses, as the libraries lay
// them out. The functions never allocate: the caller owns every buffer, and a crop view
// points into the source's memory. Padding and deinterlacing work on the
// planar formats the encoders take (yuv420p, yuv422p, yuv444p, yuv411p,
// yuv410p, their full-range variants, gray, and the 9..16-bit little-endian
// variants) and return a negative number for any other pixel format, as the
// library functions they replace did. Callable from any thread; they touch
// nothing but their arguments (av_pix_fmt_desc_get is read-only).
#pragma once

#include <cstdint>

#include "engine/av/ffmpeg.h"

namespace trevalux {

// One picture: the layout of the libraries' former picture record.
struct TPicturePlanes {
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    int linesize[4] = {0, 0, 0, 0};
};

// A view of ASource without its first ATop rows and ALeft columns (chroma
// planes move by the subsampled amounts). Nothing is copied. Unlike the other
// functions it takes packed and semi-planar formats too (rgb24, yuyv422, nv12
// ...), so that any decoded picture can be cropped before the scaler. Returns
// 0, or -1 for a bitstream or hardware format or a negative offset.
int CropPicture(
    TPicturePlanes& ADest, const TPicturePlanes& ASource, AVPixelFormat AFormat, int ATop, int ALeft);

// Paints the borders of the AWidth x AHeight picture ADest (APadTop rows on
// top, APadBottom below, APadLeft and APadRight columns at the sides) with the
// colour AColor (8-bit Y, U, V; scaled up for deeper formats) and, when
// ASource is given, copies ASource into the inner rectangle. Without a source
// the inner rectangle is left as it is (a scaler has written it). Returns 0,
// or -1 for an unsupported format or a pad that does not fit the picture.
int PadPicture(TPicturePlanes& ADest, const TPicturePlanes* ASource, int AHeight, int AWidth,
    AVPixelFormat AFormat, int APadTop, int APadBottom, int APadLeft, int APadRight, const int AColor[3]);

// Writes a progressive picture into ADest from the interlaced ASource (same
// format and size, separate memory): the lines of the top field are kept and
// every line of the bottom field is rebuilt from its vertical neighbours with
// the 5-tap filter (-1 4 2 4 -1) / 8, which weights the top field lines above
// and below fully and adds the bottom field's own detail without its motion
// combing. Returns 0, or -1 for an unsupported format or an empty picture.
int DeinterlacePicture(
    TPicturePlanes& ADest, const TPicturePlanes& ASource, AVPixelFormat AFormat, int AWidth, int AHeight);

// True when the format is one the functions above handle.
bool IsPlanarPictureFormat(AVPixelFormat AFormat);

// How many times one picture is emitted, from the video sync method.
struct TVideoSyncInput {
    double SyncSeconds = 0; // input clock of the sync stream minus the start time
    double TimeBase = 0; // encoder time base in seconds (numerator / denominator)
    int64_t SyncOpts = 0; // output position in frames
    int VideoSync = -1; // option "vsync": -1 auto, 0 pass, 1 constant rate, 2 variable rate
    bool Started = false; // a picture went out already (its time stamp was SyncOpts - 1)
};

struct TVideoSyncResult {
    int64_t Count = 1; // 0 = drop, 1 = once, n > 1 = n - 1 duplicates
    int64_t SyncOpts = 0; // the output position to continue from
    bool SyncApplied = false; // false: the method passes pictures through
};

// vsync > 0, or vsync -1 with a time base above 1 ms: the picture is dropped
// when the input is more than 1.1 frames behind the output, duplicated to
// catch up when it is more than 1.1 frames ahead (vsync 1 and -1), or the
// output position jumps to the input clock (vsync 2). Otherwise the position
// follows the input clock and the picture goes out once. Rounding is to the
// nearest integer, ties to even. Once a picture went out, a position that
// would follow the clock back (below SyncOpts: the time stamp of a picture
// already out, or an earlier one, which encoders and muxers refuse) drops the
// picture instead and keeps SyncOpts.
TVideoSyncResult DecideVideoSync(const TVideoSyncInput& AInput);

} // namespace trevalux
