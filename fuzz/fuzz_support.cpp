// Linked into every fuzz target: libFuzzer calls LLVMFuzzerInitialize once
// before the first input. It binds the media libraries and libmyutil from the
// build's Common folder, as the programs do, and silences the libraries, so
// that a run prints only what the fuzzer finds.
#include <cstdio>
#include <cstdlib>

#include "engine/binding/library_loader.h"
#include "engine/trevalux_engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!trevalux::LoadLibraries(TRX_COMMON_DIR, true)) {
        std::fprintf(stderr, "cannot bind the media libraries: %s\n", trevalux::LibrariesError().c_str());
        std::exit(1);
    }
    trevalux::SetLibraryLogLevel(-1);
    return 0;
}
