/* Pixel access shared by the sample plug-ins: which pictures they can draw
 * on (8-bit planar YUV and packed 24-bit RGB/BGR) and how one pixel is
 * blended into such a picture. Header-only, C11. */
#ifndef TREVALUX_SAMPLE_PICTURE_H
#define TREVALUX_SAMPLE_PICTURE_H

#include <stdint.h>

#include <libavutil/log.h>

#include "trevalux_frame_hook.h"

enum SampleKind { SAMPLE_YUV, SAMPLE_RGB, SAMPLE_BGR };

typedef struct SampleLayout {
    enum SampleKind kind;
    int chroma_shift_x; /* log2 of the horizontal chroma subsampling (YUV) */
    int chroma_shift_y; /* log2 of the vertical chroma subsampling (YUV) */
    int full_range; /* YUV "J" formats: 0..255 instead of 16..235 */
} SampleLayout;

/* Fills *layout for the formats the samples draw on; 0 for any other. */
static inline int sample_layout(int pix_fmt, SampleLayout* layout)
{
    static const struct {
        int pix_fmt;
        SampleLayout layout;
    } table[] = {
        {TRX_PIX_FMT_YUV420P, {SAMPLE_YUV, 1, 1, 0}},
        {TRX_PIX_FMT_YUV422P, {SAMPLE_YUV, 1, 0, 0}},
        {TRX_PIX_FMT_YUV444P, {SAMPLE_YUV, 0, 0, 0}},
        {TRX_PIX_FMT_YUV410P, {SAMPLE_YUV, 2, 2, 0}},
        {TRX_PIX_FMT_YUV411P, {SAMPLE_YUV, 2, 0, 0}},
        {TRX_PIX_FMT_YUV440P, {SAMPLE_YUV, 0, 1, 0}},
        {TRX_PIX_FMT_YUVA420P, {SAMPLE_YUV, 1, 1, 0}},
        {TRX_PIX_FMT_YUVJ420P, {SAMPLE_YUV, 1, 1, 1}},
        {TRX_PIX_FMT_YUVJ422P, {SAMPLE_YUV, 1, 0, 1}},
        {TRX_PIX_FMT_YUVJ444P, {SAMPLE_YUV, 0, 0, 1}},
        {TRX_PIX_FMT_YUVJ440P, {SAMPLE_YUV, 0, 1, 1}},
        {TRX_PIX_FMT_RGB24, {SAMPLE_RGB, 0, 0, 0}},
        {TRX_PIX_FMT_BGR24, {SAMPLE_BGR, 0, 0, 0}},
    };
    for (unsigned i = 0; i < sizeof table / sizeof table[0]; ++i) {
        if (table[i].pix_fmt == pix_fmt) {
            *layout = table[i].layout;
            return 1;
        }
    }
    return 0;
}

/* Like sample_layout; for a format the samples do not draw on, plug-in
 * writes one log line per context (*warned keeps track). */
static inline int sample_drawable(const char* plugin, int pix_fmt, SampleLayout* layout, int* warned)
{
    if (sample_layout(pix_fmt, layout))
        return 1;
    if (!*warned)
        av_log(NULL, AV_LOG_WARNING, "%s: pixel format %d is not drawn on; pictures stay as they are\n",
            plugin, pix_fmt);
    *warned = 1;
    return 0;
}

/* A colour ready for one kind of picture: R, G, B and its Y, U, V. */
typedef struct SampleColor {
    uint8_t r, g, b;
    uint8_t y, u, v;
} SampleColor;

static inline uint8_t sample_clip(int value)
{
    return (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
}

/* ITU-R BT.601, limited or full range, in 1/65536 steps. */
static inline SampleColor sample_color(uint8_t r, uint8_t g, uint8_t b, int full_range)
{
    SampleColor c = {r, g, b, 0, 0, 0};
    if (full_range) {
        c.y = sample_clip((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
        c.u = sample_clip(128 + ((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16));
        c.v = sample_clip(128 + ((32768 * r - 27439 * g - 5329 * b + 32768) >> 16));
    } else {
        c.y = sample_clip(16 + ((16829 * r + 33039 * g + 6416 * b + 32768) >> 16));
        c.u = sample_clip(128 + ((-9714 * r - 19070 * g + 28784 * b + 32768) >> 16));
        c.v = sample_clip(128 + ((28784 * r - 24103 * g - 4681 * b + 32768) >> 16));
    }
    return c;
}

static inline uint8_t sample_mix(uint8_t under, uint8_t over, int alpha)
{
    return (uint8_t)((under * (256 - alpha) + over * alpha + 128) >> 8);
}

/* Blends colour c over the pixel (x, y) with alpha 0 (invisible) .. 256
 * (opaque). A chroma sample shared by several pixels takes the colour of the
 * pixel at its block's top-left corner. */
static inline void sample_blend(
    const TrxHookPicture* p, const SampleLayout* l, int x, int y, const SampleColor* c, int alpha)
{
    if (l->kind == SAMPLE_YUV) {
        uint8_t* luma = p->data[0] + (intptr_t)y * p->linesize[0] + x;
        *luma = sample_mix(*luma, c->y, alpha);
        const int mask_x = (1 << l->chroma_shift_x) - 1;
        const int mask_y = (1 << l->chroma_shift_y) - 1;
        if ((x & mask_x) == 0 && (y & mask_y) == 0) {
            const int cx = x >> l->chroma_shift_x;
            const int cy = y >> l->chroma_shift_y;
            uint8_t* u = p->data[1] + (intptr_t)cy * p->linesize[1] + cx;
            uint8_t* v = p->data[2] + (intptr_t)cy * p->linesize[2] + cx;
            *u = sample_mix(*u, c->u, alpha);
            *v = sample_mix(*v, c->v, alpha);
        }
        return;
    }
    uint8_t* px = p->data[0] + (intptr_t)y * p->linesize[0] + 3 * x;
    const uint8_t first = l->kind == SAMPLE_RGB ? c->r : c->b;
    const uint8_t last = l->kind == SAMPLE_RGB ? c->b : c->r;
    px[0] = sample_mix(px[0], first, alpha);
    px[1] = sample_mix(px[1], c->g, alpha);
    px[2] = sample_mix(px[2], last, alpha);
}

/* Reads a whole non-negative decimal number; 0 when text is not one. */
static inline int sample_parse_int(const char* text, int* value)
{
    long v = 0;
    if (!text || !*text)
        return 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9' || v > 100000000L)
            return 0;
        v = v * 10 + (*text - '0');
    }
    *value = (int)v;
    return 1;
}

#endif /* TREVALUX_SAMPLE_PICTURE_H */
