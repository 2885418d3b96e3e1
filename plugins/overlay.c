/* Sample frame-hook plug-in: lays a picture from a binary PPM file (P6, up
 * to 255 levels) over a corner of every picture it sees.
 *
 *   vhook=overlay.so -i IMAGE.ppm [-c tl|tr|bl|br] [-o OPACITY] [-m MARGIN]
 *
 * The corner defaults to br (bottom right), OPACITY is a percentage (0 ..
 * 100, default 100) and MARGIN the distance from the picture's edges in
 * pixels (default 8). What does not fit into the picture is cut off. For
 * file names with blanks, separate the words with "|" instead:
 * vhook=|overlay.so|-i|my logo.ppm|-c|tl. Pictures in 8-bit planar YUV and
 * packed 24-bit RGB or BGR are drawn on; any other pixel format is left
 * untouched, with one log line. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sample_picture.h"

typedef struct OverlayContext {
    int width, height;
    uint8_t* rgb; /* width * height * 3 bytes, top row first */
    int right, bottom; /* the corner: against the right / bottom edge */
    int alpha; /* 0 .. 256 */
    int margin;
    int warned; /* the log line for an unhandled format was written */
} OverlayContext;

/* Skips blanks and "#" comments between the header's fields. */
static int ppm_skip(FILE* f)
{
    int c = fgetc(f);
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != EOF)
                c = fgetc(f);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            c = fgetc(f);
        } else {
            break;
        }
    }
    return c == EOF ? EOF : ungetc(c, f);
}

static int ppm_number(FILE* f, int* value)
{
    int c;
    long v = 0;
    int digits = 0;
    if (ppm_skip(f) == EOF)
        return 0;
    while ((c = fgetc(f)) >= '0' && c <= '9' && v < 1000000) {
        v = v * 10 + (c - '0');
        ++digits;
    }
    if (c != EOF)
        ungetc(c, f);
    *value = (int)v;
    return digits > 0;
}

/* Reads a P6 file into ctx; 0 on failure, with the reason logged. */
static int read_ppm(const char* path, OverlayContext* ctx)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        av_log(NULL, AV_LOG_ERROR, "overlay: cannot open %s\n", path);
        return 0;
    }
    int maxval = 0;
    const int ok = fgetc(f) == 'P' && fgetc(f) == '6' && ppm_number(f, &ctx->width)
        && ppm_number(f, &ctx->height) && ppm_number(f, &maxval) && ctx->width > 0 && ctx->height > 0
        && ctx->width <= 16384 && ctx->height <= 16384 && maxval > 0 && maxval <= 255;
    const int blank = ok ? fgetc(f) : EOF; /* one white-space character ends the header */
    const size_t size = (size_t)ctx->width * (size_t)ctx->height * 3;
    if (ok && (blank == ' ' || blank == '\t' || blank == '\n' || blank == '\r'))
        ctx->rgb = malloc(size);
    const int read = ctx->rgb && fread(ctx->rgb, 1, size, f) == size;
    fclose(f);
    if (!read) {
        av_log(NULL, AV_LOG_ERROR, "overlay: %s is not a binary PPM image (P6, at most 255 levels)\n", path);
        return 0;
    }
    if (maxval != 255) {
        for (size_t i = 0; i < size; ++i)
            ctx->rgb[i] = (uint8_t)((ctx->rgb[i] * 255 + maxval / 2) / maxval);
    }
    return 1;
}

static int parse_corner(const char* text, OverlayContext* ctx)
{
    static const char* const kCorners[] = {"tl", "tr", "bl", "br"};
    for (int i = 0; i < 4; ++i) {
        if (!strcmp(text, kCorners[i])) {
            ctx->right = i & 1;
            ctx->bottom = i >> 1;
            return 1;
        }
    }
    return 0;
}

TRX_HOOK_EXPORT void Release(void* opaque)
{
    OverlayContext* ctx = opaque;
    if (ctx)
        free(ctx->rgb);
    free(ctx);
}

TRX_HOOK_EXPORT int Configure(void** ctxp, int argc, char* argv[])
{
    OverlayContext* ctx = calloc(1, sizeof *ctx);
    if (!ctx)
        return -1;
    const char* image = NULL;
    int opacity = 100;
    ctx->right = ctx->bottom = 1;
    ctx->margin = 8;
    int ok = 1;
    for (int i = 1; ok && i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        if (!value)
            ok = 0;
        else if (!strcmp(argv[i], "-i"))
            image = value;
        else if (!strcmp(argv[i], "-c"))
            ok = parse_corner(value, ctx);
        else if (!strcmp(argv[i], "-o"))
            ok = sample_parse_int(value, &opacity) && opacity <= 100;
        else if (!strcmp(argv[i], "-m"))
            ok = sample_parse_int(value, &ctx->margin);
        else
            ok = 0;
        if (!ok)
            av_log(NULL, AV_LOG_ERROR,
                "overlay: bad argument \"%s\" (use -i IMAGE.ppm -c tl|tr|bl|br -o OPACITY -m MARGIN)\n",
                argv[i]);
    }
    if (ok && !image) {
        av_log(NULL, AV_LOG_ERROR, "overlay: no image given (-i IMAGE.ppm)\n");
        ok = 0;
    }
    if (!ok || !read_ppm(image, ctx)) {
        Release(ctx);
        return -1;
    }
    ctx->alpha = (opacity * 256 + 50) / 100;
    *ctxp = ctx;
    return 0;
}

TRX_HOOK_EXPORT void Process(
    void* opaque, TrxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts)
{
    OverlayContext* ctx = opaque;
    (void)pts;
    SampleLayout layout;
    if (!sample_drawable("overlay", pix_fmt, &layout, &ctx->warned))
        return;
    if (ctx->alpha == 0)
        return;
    const int left = ctx->right ? width - ctx->margin - ctx->width : ctx->margin;
    const int top = ctx->bottom ? height - ctx->margin - ctx->height : ctx->margin;
    for (int iy = 0; iy < ctx->height; ++iy) {
        const int y = top + iy;
        if (y < 0 || y >= height)
            continue;
        const uint8_t* row = ctx->rgb + (size_t)iy * ctx->width * 3;
        for (int ix = 0; ix < ctx->width; ++ix) {
            const int x = left + ix;
            if (x < 0 || x >= width)
                continue;
            const uint8_t* px = row + 3 * ix;
            const SampleColor c = sample_color(px[0], px[1], px[2], layout.full_range);
            sample_blend(picture, &layout, x, y, &c, ctx->alpha);
        }
    }
}
