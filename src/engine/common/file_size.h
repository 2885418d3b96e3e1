// Size of a file on disk.
#pragma once

#include <cstdint>
#include <string>

namespace trevalux {

// The size in bytes of the regular file AFileName (following links), or -1
// when it does not exist or cannot be examined.
int64_t FileSize(const std::string& AFileName);

} // namespace trevalux
