// Helpers shared by the engine and profile tests.
#pragma once

#include <filesystem>
#include <string>

namespace trevalux::test {

// Binds the media libraries (and libmyutil from the build's Common folder)
// once per process; fails the calling test when that is impossible.
void BindLibrariesForTests();

// The build's Common folder, where libmyutil.so lives.
std::string CommonFolder();

// A fresh folder under the system's temporary directory, removed with its
// contents when the object goes out of scope.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return Dir; }
    std::string File(const std::string& AName) const { return (Dir / AName).string(); }

private:
    std::filesystem::path Dir;
};

} // namespace trevalux::test
