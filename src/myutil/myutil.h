/* libmyutil: C-runtime functions exported under a prefix so that every file
 * and text the engine shares with the media libraries goes through one C
 * runtime. Each behaves exactly as the standard function without "my_". */
#ifndef TREVALUX_MYUTIL_H
#define TREVALUX_MYUTIL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(MYUTIL_BUILDING)
#define MYUTIL_API __attribute__((visibility("default")))
#else
#define MYUTIL_API
#endif

MYUTIL_API int my_vsprintf(char *str, const char *format, va_list ap);
MYUTIL_API int my_fprintf(FILE *stream, const char *format, ...);
MYUTIL_API int my_snprintf(char *str, size_t size, const char *format, ...);
MYUTIL_API FILE *my_fopen(const char *path, const char *mode);
MYUTIL_API long my_ftell(FILE *stream);
MYUTIL_API size_t my_fread(void *ptr, size_t size, size_t nmemb, FILE *stream);
MYUTIL_API size_t my_fwrite(const void *ptr, size_t size, size_t nmemb, FILE *stream);
MYUTIL_API int my_fseek(FILE *stream, long offset, int whence);
MYUTIL_API int my_fclose(FILE *stream);
MYUTIL_API char *my_strtok(char *str, const char *delim);
MYUTIL_API long my_strtol(const char *nptr, char **endptr, int base);
MYUTIL_API double my_strtod(const char *nptr, char **endptr);

#ifdef __cplusplus
}
#endif

#endif
