/*
 * Formats printf-style text into a std::string in two passes, one to measure and one to write.
 */
#include "engine/common/text_format.h"

#include <cstdio>

namespace trevalux {

std::string VFmt(const char* AFormat, va_list AArgs)
{
    va_list copy;
    // Measuring consumes a va_list, so it works on a copy and AArgs stays usable for the write.
    va_copy(copy, AArgs);
    int n = std::vsnprintf(nullptr, 0, AFormat, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, AFormat, AArgs);
    return out;
}

std::string Fmt(const char* AFormat, ...)
{
    va_list args;
    va_start(args, AFormat);
    std::string out = VFmt(AFormat, args);
    va_end(args);
    return out;
}

} // namespace trevalux
