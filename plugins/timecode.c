/* Sample frame-hook plug-in: draws a box with the picture's running time
 * code ("HH:MM:SS.cc", hundredths of a second) into every picture it sees.
 *
 *   vhook=timecode.so [-x LEFT] [-y TOP] [-s SCALE]
 *
 * LEFT and TOP place the box's top-left corner (pixels, default 8 and 8),
 * SCALE enlarges the 5x7 digits (default 2). The box is black with white
 * digits; what does not fit into the picture is cut off. Pictures in 8-bit
 * planar YUV and packed 24-bit RGB or BGR are drawn on; any other pixel
 * format is left untouched, with one log line. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sample_picture.h"

enum { GLYPH_W = 5, GLYPH_H = 7, TEXT_LEN = 11 };

/* Rows of each glyph, most significant of the low five bits on the left. */
static const uint8_t kDigits[10][GLYPH_H] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};
static const uint8_t kColon[GLYPH_H] = {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
static const uint8_t kDot[GLYPH_H] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C};
static const uint8_t kDash[GLYPH_H] = {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00};

typedef struct TimecodeContext {
    int left, top, scale;
    int warned; /* the log line for an unhandled format was written */
} TimecodeContext;

static const uint8_t* glyph(char c)
{
    if (c >= '0' && c <= '9')
        return kDigits[c - '0'];
    if (c == ':')
        return kColon;
    if (c == '.')
        return kDot;
    return kDash;
}

/* "HH:MM:SS.cc" for pts microseconds; dashes without a time. */
static void format_time(int64_t pts, char text[TEXT_LEN + 1])
{
    if (pts == TRX_HOOK_NOPTS) {
        memcpy(text, "--:--:--.--", TEXT_LEN + 1);
        return;
    }
    if (pts < 0)
        pts = 0;
    const int64_t hundredths = pts / (TRX_HOOK_TIME_BASE / 100);
    const int64_t seconds = hundredths / 100;
    snprintf(text, TEXT_LEN + 1, "%02d:%02d:%02d.%02d", (int)(seconds / 3600 % 100), (int)(seconds / 60 % 60),
        (int)(seconds % 60), (int)(hundredths % 100));
}

TRX_HOOK_EXPORT int Configure(void** ctxp, int argc, char* argv[])
{
    TimecodeContext* ctx = calloc(1, sizeof *ctx);
    if (!ctx)
        return -1;
    ctx->left = 8;
    ctx->top = 8;
    ctx->scale = 2;
    for (int i = 1; i < argc; i += 2) {
        int* target = !strcmp(argv[i], "-x") ? &ctx->left
            : !strcmp(argv[i], "-y")         ? &ctx->top
            : !strcmp(argv[i], "-s")         ? &ctx->scale
                                             : NULL;
        if (!target || i + 1 >= argc || !sample_parse_int(argv[i + 1], target) || ctx->scale < 1
            || ctx->scale > 64) {
            av_log(
                NULL, AV_LOG_ERROR, "timecode: bad argument \"%s\" (use -x LEFT -y TOP -s SCALE)\n", argv[i]);
            free(ctx);
            return -1;
        }
    }
    *ctxp = ctx;
    return 0;
}

TRX_HOOK_EXPORT void Process(
    void* opaque, TrxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts)
{
    TimecodeContext* ctx = opaque;
    SampleLayout layout;
    if (!sample_drawable("timecode", pix_fmt, &layout, &ctx->warned))
        return;
    char text[TEXT_LEN + 1];
    format_time(pts, text);

    const int s = ctx->scale;
    const int pad = 2 * s;
    const int cell = (GLYPH_W + 1) * s;
    const int box_w = 2 * pad + TEXT_LEN * cell - s;
    const int box_h = 2 * pad + GLYPH_H * s;
    const SampleColor black = sample_color(0, 0, 0, layout.full_range);
    const SampleColor white = sample_color(255, 255, 255, layout.full_range);
    for (int by = 0; by < box_h; ++by) {
        const int y = ctx->top + by;
        if (y >= height)
            break;
        const int gy = (by - pad) / s; /* glyph row, when inside the text */
        for (int bx = 0; bx < box_w; ++bx) {
            const int x = ctx->left + bx;
            if (x >= width)
                break;
            int lit = 0;
            if (by >= pad && gy < GLYPH_H && bx >= pad) {
                const int tx = bx - pad;
                const int ch = tx / cell;
                const int gx = (tx % cell) / s;
                if (ch < TEXT_LEN && gx < GLYPH_W)
                    lit = (glyph(text[ch])[gy] >> (GLYPH_W - 1 - gx)) & 1;
            }
            sample_blend(picture, &layout, x, y, lit ? &white : &black, 256);
        }
    }
}

TRX_HOOK_EXPORT void Release(void* ctx)
{
    free(ctx);
}
