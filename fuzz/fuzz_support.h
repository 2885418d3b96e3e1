// What every fuzz target shares: the media libraries bound once per process
// (from LLVMFuzzerInitialize) with their messages silenced, so that a run
// prints only what the fuzzer finds.
#pragma once

#include <string>

namespace trevalux::fuzz {

// Binds the libraries and libmyutil from the build's Common folder; ends the
// process with the loader's reason when that is impossible.
void BindLibrariesOrDie();

} // namespace trevalux::fuzz
