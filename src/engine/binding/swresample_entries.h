// libswresample entry points (the audio resampler), in binding order.
#pragma once

// Names the libswresample functions to bind as an X-macro, each passed to X. ffmpeg_api.h expands
// it into typed ff:: pointers and library_loader.cpp into the unit's entry table. Adding a name
// here adds both, and the library must export it, since a single missing name fails the whole
// load.
#define TRX_SWRESAMPLE_ENTRIES(X)                                                                            \
    X(swr_alloc_set_opts2)                                                                                   \
    X(swr_init)                                                                                              \
    X(swr_free)                                                                                              \
    X(swr_convert)                                                                                           \
    X(swr_set_compensation)                                                                                  \
    X(swr_get_delay)                                                                                         \
    X(swr_get_out_samples)                                                                                   \
    X(swr_is_initialized)                                                                                    \
    X(swresample_version)
