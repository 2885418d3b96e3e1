#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "engine/binding/library_loader.h"
#include "engine/trevalux_engine.h"

namespace trevalux::fuzz {

void BindLibrariesOrDie()
{
    if (!LoadLibraries(TRX_COMMON_DIR, true)) {
        std::fprintf(stderr, "cannot bind the media libraries: %s\n", LibrariesError().c_str());
        std::exit(1);
    }
    SetLibraryLogLevel(-1);
}

} // namespace trevalux::fuzz
