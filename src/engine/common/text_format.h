// printf-style formatting into std::string, for the engine's own message
// texts ("Could not open '%s'", ...).
#pragma once

#include <cstdarg>
#include <string>

namespace trevalux {

std::string Fmt(const char* AFormat, ...) __attribute__((format(printf, 1, 2)));
std::string VFmt(const char* AFormat, va_list AArgs) __attribute__((format(printf, 1, 0)));

} // namespace trevalux
