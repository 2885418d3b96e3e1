// The folder of the running program (where its "plugins" folder and, for the
// statistics files, its own files live).
#pragma once

#include <string>

namespace trevalux {

// The folder of the running executable with a trailing "/", or empty when
// the system does not tell.
std::string ProgramFolder();

} // namespace trevalux
