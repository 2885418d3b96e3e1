/*
 * Finds the running executable's folder by reading the Linux /proc/self/exe link.
 */
#include "engine/common/program_folder.h"

#include <filesystem>
#include <system_error>

namespace trevalux {

std::string ProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::string();
    std::string folder = exe.parent_path().string();
    // Added only when missing, so a root folder stays "/".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace trevalux
