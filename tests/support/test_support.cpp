/*
 * Implements the shared test helpers: binding that does nothing once the libraries are loaded and
 * otherwise fails the calling test through a gtest assertion, and a temporary folder whose random
 * name is redrawn until a new folder is created.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "engine/trevalux_engine.h"

namespace trevalux::test {

std::string CommonFolder()
{
    return TRX_COMMON_DIR;
}

void BindLibrariesForTests()
{
    if (LibrariesLoaded())
        return;
    ASSERT_TRUE(LoadLibraries(CommonFolder(), true)) << LibrariesError();
}

TTempDir::TTempDir()
{
    std::random_device rd;
    std::mt19937_64 gen(rd());
    for (;;) {
        Dir = std::filesystem::temp_directory_path() / ("trevalux-test-" + std::to_string(gen() % 100000000));
        std::error_code ec;
        if (std::filesystem::create_directory(Dir, ec))
            break;
    }
}

TTempDir::~TTempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
}

} // namespace trevalux::test
