// The desktop program's start-up, apart from main() so that a test can run
// it: the main window (which binds the media libraries), the about window,
// the options dialog (which restores the settings), then the event loop.
#pragma once

#include <QString>

namespace trevalux::app {

class TAppDialogs;

// Runs the program until its main window closes or "Exit" ends it and
// returns the exit code. The libraries come from ACommonFolder (the
// "Common" folder beside the program when empty); when they cannot be
// bound, ADialogs shows "Some files are missing. Please re-install this
// software" and the program ends with 1 before any window is shown.
int RunProgram(TAppDialogs& ADialogs, const QString& ACommonFolder = QString());

} // namespace trevalux::app
