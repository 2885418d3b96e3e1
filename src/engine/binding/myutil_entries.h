// libmyutil entry points, in binding order.
#pragma once

// Lists each libmyutil function the engine binds, as an X-macro: every name is handed to X, which
// ffmpeg_api.h turns into a typed ff:: pointer and library_loader.cpp into a name-and-slot table
// entry. Both expansions come from this one list, so each pointer has exactly one table entry.
// Binding walks the names in this sequence and stops at the first one the library lacks.
#define TRX_MYUTIL_ENTRIES(X)                                                                                \
    X(my_vsprintf)                                                                                           \
    X(my_fprintf)                                                                                            \
    X(my_snprintf)                                                                                           \
    X(my_fopen)                                                                                              \
    X(my_ftell)                                                                                              \
    X(my_fread)                                                                                              \
    X(my_fwrite)                                                                                             \
    X(my_fseek)                                                                                              \
    X(my_fclose)                                                                                             \
    X(my_strtok)                                                                                             \
    X(my_strtol)                                                                                             \
    X(my_strtod)
