// The message for a failed media-library call that concerns one file or one
// operation: AName formatted into the text the error code selects.
//
// The texts go back to the libraries' old error numbers. Today's libraries
// report a file that no demuxer accepts as "invalid data" or "demuxer not
// found" (and once did as "illegal byte sequence"); all of these, and the old
// number -42, give "%s: Unknown format". -33, -22, -12, -5 and -2 are errno
// values with the same numbers on Linux.
//
// Example:
//   MediaErrorText("clip.mp4", AVERROR(ENOENT)) == "clip.mp4: no such file or directory"
#pragma once

#include <string>

namespace trevalux {

std::string MediaErrorText(const std::string& AName, int AErrorCode);

// The message for a failed write of an output: MediaErrorText, then, on a
// line of its own, the system's own words when the code is one of its error
// numbers ("No space left on device", "File too large" ...). Without them a
// full disk would read as "Error while opening file".
//   WriteErrorText("av_write_trailer()", AVERROR(ENOSPC))
//       == "av_write_trailer(): Error while opening file\r\nNo space left on device"
std::string WriteErrorText(const std::string& AName, int AErrorCode);

} // namespace trevalux
