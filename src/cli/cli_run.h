// One run of trevalux-cli on the shared conversion driver: the files are
// added to a file list (probed like the desktop program does), the driver
// converts them, and the front end here prints what the window would show.
#pragma once

#include "cli/cli_options.h"

namespace trevalux::cli {

// Exit statuses.
inline constexpr int kExitDone = 0; // every converted file "Done"
inline constexpr int kExitFailed = 1; // any "Fail" or "Abort", or nothing converted
inline constexpr int kExitUsage = 2;

// Runs the conversion of AOptions (already parsed) inside the running
// application object's event loop and returns the exit status.
int RunConversion(const TCliOptions& AOptions);

} // namespace trevalux::cli
