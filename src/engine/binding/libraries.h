// The media libraries and libmyutil, bound once for the whole process. The
// component binds them through BindLibraries; programs and tests that need
// them without a component call LoadLibraries themselves.
#pragma once

#include <string>

namespace trevalux {

// Loads and binds every library, from AFolder first, then through the system
// search. All or nothing: on failure every library is unloaded again and
// LibrariesError names the first failure. A second call after a success
// returns true at once, whatever the folder. Neither PATH nor the current
// directory is touched.
bool LoadLibraries(const std::string& AFolder, bool AVersioned);
void UnloadLibraries();
bool LibrariesLoaded();
std::string LibrariesError();

} // namespace trevalux
