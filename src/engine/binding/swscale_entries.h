// libswscale entry points, in binding order (append new names at the end).
#pragma once

// An X-macro of the libswscale functions the engine calls: ffmpeg_api.h declares one typed ff::
// pointer per name and library_loader.cpp one table entry per name, bound in this sequence. Each
// name must be exported by the loaded libswscale, or LoadLibraries fails and unloads every
// library.
#define TRX_SWSCALE_ENTRIES(X)                                                                               \
    X(sws_scale)                                                                                             \
    X(sws_getContext)                                                                                        \
    X(sws_freeContext)                                                                                       \
    X(sws_getCachedContext)                                                                                  \
    X(sws_get_class)                                                                                         \
    X(sws_alloc_context)                                                                                     \
    X(sws_init_context)                                                                                      \
    X(swscale_version)
