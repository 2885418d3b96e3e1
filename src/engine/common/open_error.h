// Errors of opening an input file. The libraries report a file that no
// demuxer accepts as "invalid data" or "demuxer not found" (and used to report
// it as the "illegal byte sequence" number); the engine's texts know all of
// them as one code, "unknown format", so that the same message appears.
#pragma once

#include <string>

namespace trevalux {

// The code under which the engine's texts list an unknown format.
inline constexpr int kUnknownFormatError = -42;

// AError with every "no demuxer accepts this file" result folded into
// kUnknownFormatError; other codes unchanged.
int OpenErrorCode(int AError);

// The message for a failed open of AFileName ("%s: Unknown format", "%s: no
// such file or directory", ...).
std::string OpenErrorText(const std::string& AFileName, int AError);

} // namespace trevalux
