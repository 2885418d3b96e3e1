/* Frame-hook plug-ins for the engine's tests, one source built in several
 * variants. The full variant ("paint") fills the luma plane of planar YUV
 * pictures with the value given by "-y VALUE" (default 235); the others lack
 * an entry point or fail to configure, to show how the engine answers. */
#include <stdlib.h>
#include <string.h>

#include "trevalux_frame_hook.h"

typedef struct PaintContext {
    int luma;
} PaintContext;

#ifndef TEST_HOOK_NO_CONFIGURE
TRX_HOOK_EXPORT int Configure(void** ctxp, int argc, char* argv[])
{
#ifdef TEST_HOOK_CONFIGURE_FAILS
    (void)ctxp;
    (void)argc;
    (void)argv;
    return 1;
#else
    PaintContext* ctx = malloc(sizeof *ctx);
    if (!ctx)
        return -1;
    ctx->luma = 235;
    if (argc == 3 && !strcmp(argv[1], "-y"))
        ctx->luma = atoi(argv[2]);
    else if (argc != 1) {
        free(ctx);
        return -1;
    }
    *ctxp = ctx;
    return 0;
#endif
}
#endif

#ifndef TEST_HOOK_NO_PROCESS
TRX_HOOK_EXPORT void Process(
    void* opaque, TrxHookPicture* picture, int pix_fmt, int width, int height, int64_t pts)
{
    (void)pix_fmt;
    (void)pts;
    const int luma = opaque ? ((PaintContext*)opaque)->luma : 235;
    for (int y = 0; y < height; ++y)
        memset(picture->data[0] + (long)y * picture->linesize[0], luma, (size_t)width);
}
#endif

TRX_HOOK_EXPORT void Release(void* ctx)
{
    free(ctx);
}
