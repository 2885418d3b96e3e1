// Size and kind of a file on disk.
#pragma once

#include <cstdint>
#include <string>

namespace trevalux {

// The size in bytes of the regular file AFileName (following links), or -1
// when it does not exist or cannot be examined.
int64_t FileSize(const std::string& AFileName);

// Why AFileName cannot be an input: "<name>: not a regular file" when it
// names a FIFO, a socket or a device, whose opening can block for ever (a
// FIFO no one writes to) or whose reading never ends (/dev/zero). Empty for
// anything else: regular files and folders, names that do not exist (the
// libraries report those) and URLs. Looks at the name only, opens nothing.
std::string SpecialFileText(const std::string& AFileName);

} // namespace trevalux
