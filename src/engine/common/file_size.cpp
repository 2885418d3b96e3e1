/*
 * Reports a file's size and whether a name is a FIFO, socket or device, using error codes so that
 * neither function throws.
 */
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

std::string SpecialFileText(const std::string& AFileName)
{
    std::error_code ec;
    // On an error, status reports none or not_found, which falls through to the empty default.
    const auto kind = std::filesystem::status(AFileName, ec).type();
    switch (kind) {
    case std::filesystem::file_type::fifo:
    case std::filesystem::file_type::socket:
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
        return AFileName + ": not a regular file";
    default:
        return {};
    }
}

} // namespace trevalux
