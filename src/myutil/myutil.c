/* Exports thin wrappers that pass their arguments straight to the C library's I/O, formatting and
   number-parsing functions and return its result unchanged. Defining MYUTIL_BUILDING before the
   header makes the header mark each declaration with default visibility. */
#define MYUTIL_BUILDING 1
#include "myutil/myutil.h"

#include <stdlib.h>
#include <string.h>

int my_vsprintf(char *str, const char *format, va_list ap) { return vsprintf(str, format, ap); }

/* The variadic wrappers gather their arguments into a va_list and forward it to the v-form of the
   function; va_end runs before the count is returned. */
int my_fprintf(FILE *stream, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vfprintf(stream, format, ap);
    va_end(ap);
    return n;
}

int my_snprintf(char *str, size_t size, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(str, size, format, ap);
    va_end(ap);
    return n;
}

FILE *my_fopen(const char *path, const char *mode) { return fopen(path, mode); }
long my_ftell(FILE *stream) { return ftell(stream); }
size_t my_fread(void *ptr, size_t size, size_t nmemb, FILE *stream) { return fread(ptr, size, nmemb, stream); }
size_t my_fwrite(const void *ptr, size_t size, size_t nmemb, FILE *stream)
{
    return fwrite(ptr, size, nmemb, stream);
}
int my_fseek(FILE *stream, long offset, int whence) { return fseek(stream, offset, whence); }
int my_fclose(FILE *stream) { return fclose(stream); }
char *my_strtok(char *str, const char *delim) { return strtok(str, delim); }
long my_strtol(const char *nptr, char **endptr, int base) { return strtol(nptr, endptr, base); }
double my_strtod(const char *nptr, char **endptr) { return strtod(nptr, endptr); }
