/* Trevalux frame-hook plug-ins: the interface between the engine and a
 * plug-in, for plug-in authors. Self-contained C: no engine or media-library
 * header is needed to build a plug-in.
 *
 * A plug-in is a shared library that exports, with C linkage:
 *
 *   int  Configure(void** ctxp, int argc, char* argv[]);   optional (see below)
 *   void Process(void* ctx, TrxHookPicture* picture, int pix_fmt,
 *                int width, int height, int64_t pts);        required
 *   void Release(void* ctx);                                 optional
 *
 * A conversion loads it with the output option "vhook", whose value is the
 * plug-in's file name followed by its arguments, separated by blanks, or by
 * "|" when the value contains one (for arguments with blanks in them):
 *
 *   vhook=timecode.so -x 16 -y 16
 *   vhook=|overlay.so|-i|/home/me/my logo.ppm|-c|br
 *
 * A name without a "/" is looked up in the "plugins" folder beside the
 * program first, then by the system's library search; a name with a "/" is
 * a path. A library is loaded once per process and per name, and is never
 * unloaded, so one plug-in may serve several conversions at once: keep all
 * state in the context, never in globals.
 *
 * Configure is called once per "vhook" option, on the thread that sets up the
 * conversion, with argv[0] the plug-in's name as given, argv[1..argc-1] its
 * arguments and argv[argc] NULL. The strings stay valid until Release. It
 * stores the plug-in's context in *ctxp and returns 0; any other value makes
 * the option fail. A plug-in without Configure can take no arguments.
 *
 * Process is called for every decoded picture the conversion lets the
 * plug-ins see, on the conversion's own thread (conversions run in parallel,
 * each on its thread), before the picture is scaled and encoded. It changes
 * the picture in place: it may write the pixels the record points to (the
 * record itself is a copy; changing its pointers changes nothing) but must
 * not keep the pointers after it returns. The
 * picture is in the decoder's pixel format, whatever that is (TRX_PIX_FMT_*
 * names the common ones); a plug-in leaves formats it does not handle alone.
 * pts is the picture's time in TRX_HOOK_TIME_BASE units (microseconds) from
 * the start of the input, or TRX_HOOK_NOPTS when it has none.
 *
 * Release is called once when the conversion ends (or fails to start) with
 * the context Configure made.
 */
#ifndef TREVALUX_FRAME_HOOK_H
#define TREVALUX_FRAME_HOOK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Time stamps count microseconds; a picture without a time has TRX_HOOK_NOPTS. */
#define TRX_HOOK_TIME_BASE 1000000
#define TRX_HOOK_NOPTS ((int64_t)UINT64_C(0x8000000000000000))

/* One picture: up to four planes, each a pointer to its first row and the
 * distance in bytes from one row to the next. Packed formats use plane 0. */
typedef struct TrxHookPicture {
    uint8_t* data[4];
    int linesize[4];
} TrxHookPicture;

/* Pixel formats, with the values the media libraries (FFmpeg 5.1) give them.
 * Planar YUV formats have a full-size Y plane (0) and U (1) and V (2) planes
 * subsampled as the name says; the "J" variants use the full 0..255 range. */
enum TrxPixelFormat {
    TRX_PIX_FMT_NONE = -1,
    TRX_PIX_FMT_YUV420P = 0, /* planar, chroma 1/2 wide, 1/2 high */
    TRX_PIX_FMT_YUYV422 = 1, /* packed Y0 Cb Y1 Cr */
    TRX_PIX_FMT_RGB24 = 2, /* packed R G B, 3 bytes a pixel */
    TRX_PIX_FMT_BGR24 = 3, /* packed B G R, 3 bytes a pixel */
    TRX_PIX_FMT_YUV422P = 4, /* planar, chroma 1/2 wide, full height */
    TRX_PIX_FMT_YUV444P = 5, /* planar, chroma full size */
    TRX_PIX_FMT_YUV410P = 6, /* planar, chroma 1/4 wide, 1/4 high */
    TRX_PIX_FMT_YUV411P = 7, /* planar, chroma 1/4 wide, full height */
    TRX_PIX_FMT_GRAY8 = 8, /* one 8-bit plane */
    TRX_PIX_FMT_YUVJ420P = 12,
    TRX_PIX_FMT_YUVJ422P = 13,
    TRX_PIX_FMT_YUVJ444P = 14,
    TRX_PIX_FMT_UYVY422 = 15, /* packed Cb Y0 Cr Y1 */
    TRX_PIX_FMT_NV12 = 23, /* Y plane, then one plane of interleaved Cb Cr */
    TRX_PIX_FMT_NV21 = 24, /* Y plane, then one plane of interleaved Cr Cb */
    TRX_PIX_FMT_ARGB = 25, /* packed, 4 bytes a pixel */
    TRX_PIX_FMT_RGBA = 26,
    TRX_PIX_FMT_ABGR = 27,
    TRX_PIX_FMT_BGRA = 28,
    TRX_PIX_FMT_YUV440P = 31, /* planar, chroma full width, 1/2 high */
    TRX_PIX_FMT_YUVJ440P = 32,
    TRX_PIX_FMT_YUVA420P = 33 /* YUV420P with a full-size alpha plane (3) */
};

#if defined(_WIN32)
#define TRX_HOOK_EXPORT __declspec(dllexport)
#else
#define TRX_HOOK_EXPORT __attribute__((visibility("default")))
#endif

/* The entry points, as the engine looks them up by name. The prototypes let
 * the compiler check a plug-in's definitions; the engine, which only looks
 * the names up, defines TRX_HOOK_NO_PROTOTYPES. */
typedef int (*TrxHookConfigureFn)(void** ctxp, int argc, char* argv[]);
typedef void (*TrxHookProcessFn)(
    void* ctx, TrxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts);
typedef void (*TrxHookReleaseFn)(void* ctx);

#ifndef TRX_HOOK_NO_PROTOTYPES
TRX_HOOK_EXPORT int Configure(void** ctxp, int argc, char* argv[]);
TRX_HOOK_EXPORT void Process(
    void* ctx, TrxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts);
TRX_HOOK_EXPORT void Release(void* ctx);
#endif

#ifdef __cplusplus
}
#endif

#endif /* TREVALUX_FRAME_HOOK_H */
