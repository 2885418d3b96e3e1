// The desktop program's start-up, apart from main() so that a test can run
// it: the main window (which binds the media libraries), the about window,
// the options dialog (which restores the settings), then the event loop.
#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "app/form_about.h"
#include "app/form_main.h"
#include "app/form_options.h"

namespace trevalux::app {

class TAppDialogs;

// The program's three windows, made in its order. The main window binds
// the libraries from ACommonFolder (the "Common" folder beside the program
// when empty); only when that worked are the about window and the options
// dialog made, and the options dialog restores the saved settings.
struct TProgramWindows {
    explicit TProgramWindows(const QString& ACommonFolder = QString());

    TForm1 Form1;
    std::unique_ptr<TFormAbout> About; // null when the libraries are missing
    std::unique_ptr<TForm4> Form4; // null when the libraries are missing
};

// Runs the program until its main window closes or "Exit" ends it and
// returns the exit code. The libraries come from ACommonFolder (the
// "Common" folder beside the program when empty); when they cannot be
// bound, ADialogs shows "Some files are missing. Please re-install this
// software" and the program ends with 1 before any window is shown.
//
// AFiles (the files a file manager hands over with "Open With") are added
// once the window shows, as if they had been dropped on it.
int RunProgram(
    TAppDialogs& ADialogs, const QString& ACommonFolder = QString(), const QStringList& AFiles = {});

} // namespace trevalux::app
