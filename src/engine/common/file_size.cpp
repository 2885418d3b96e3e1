#include "engine/common/file_size.h"

#include <filesystem>
#include <system_error>

namespace trevalux {

int64_t FileSize(const std::string& AFileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(AFileName, ec))
        return -1;
    auto size = std::filesystem::file_size(AFileName, ec);
    if (ec)
        return -1;
    return static_cast<int64_t>(size);
}

} // namespace trevalux
