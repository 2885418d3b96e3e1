// TSession: what a front end of Trevalux starts with. It builds the engine
// component, binds the media libraries from the "Common" folder beside the
// program, and owns the file list, the profile controller, the options and,
// once the front end is given, the conversion driver. The desktop program and
// the command line each make one session and bind their surfaces to it.
//
// Start-up, as the desktop program runs it:
//   TSession session;
//   if (!session.BindLibraries()) { show kMsgLibrariesMissing; end; }
//   session.AttachFrontEnd(window);   // the driver exists from here on
//   session.LoadSettings(settings);   // positions restored, nothing run
//   ... window shown: session.Profiles().FormShow();
//   ... window closed: session.SaveSettings(settings);
// The command line skips the settings and sets its choices instead.
//
// Threads: UI thread only (the thread that creates the session); the
// engine's probe, Engine().Probe(), is the UI thread's. Ownership: the
// session owns everything it hands out by reference; the front end belongs
// to the caller and must outlive the session's driver (DetachFrontEnd or
// the session's end removes it). The driver goes first when the session
// ends, so no engine event reaches a dead list.
#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "engine/trevalux_engine.h"
#include "shell/conversion_driver.h"
#include "shell/file_adder.h"
#include "shell/file_list_model.h"
#include "shell/profile_controller.h"
#include "shell/settings_store.h"

namespace trevalux {

class TAVProbe;

// What the desktop program shows when the libraries cannot be bound, before
// it ends.
inline const QString kMsgLibrariesMissing
    = QStringLiteral("Some files are missing. Please re-install this software");

class TSession : public QObject {
    Q_OBJECT

public:
    explicit TSession(QObject* AParent = nullptr);
    ~TSession() override;
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // "Common" in the running program's folder (QCoreApplication must exist).
    static QString ProgramCommonFolder();

    // Binds the media libraries from AFolder (versioned names first), by
    // default the program's "Common" folder. False when that fails; the
    // reason stays in BindError (the window does not show it).
    bool BindLibraries();
    bool BindLibraries(const QString& AFolder);
    bool Bound() const { return FBound; }
    QString BindError() const;

    // Creates the conversion driver and the file adder with AFrontEnd (a
    // second call replaces them, ending what they were doing).
    TConversionDriver& AttachFrontEnd(TDriverFrontEnd& AFrontEnd);
    // Ends the adder (joining its workers) and the driver (which stops and
    // clears the engine's tasks).
    void DetachFrontEnd();
    // Null until AttachFrontEnd.
    TConversionDriver* Driver() const { return FDriver.get(); }
    // The window's file adding off the UI thread, made with the driver;
    // null until AttachFrontEnd.
    TFileAdder* Adder() const { return FAdder.get(); }

    // FormCloseQuery: false, without a message, while a task is being
    // prepared or runs. Otherwise the adding is cancelled (its workers
    // joined) and the driver ends, which stops every engine task and removes
    // the engine's event handlers; the window may close and save.
    bool CloseQuery();

    // The help file the "Open Help File" item opens: help/index.html in the
    // program's folder.
    static QString HelpFile();

    TFFmpegEngine& Engine() { return FEngine; }
    // The probe of the UI thread (the engine's own).
    TAVProbe& Probe();
    TFileListModel& FileList() { return FList; }
    TProfileController& Profiles() { return FProfiles; }
    TAppOptions& Options() { return FOptions; }

    // The settings: restored into the options and the lists (positions only;
    // FormShow runs the format selection afterwards), and saved from them.
    // Errors are never reported: a failed read rewrites all values.
    bool LoadSettings(TSettings& ASettings);
    void SaveSettings(TSettings& ASettings) const;

signals:
    // The driver was created or replaced.
    void driverChanged(TConversionDriver* ADriver);

private:
    // Members in order of construction; the driver, created later, is
    // destroyed first (see the destructor).
    TFFmpegEngine FEngine;
    TFileListModel FList;
    TAppOptions FOptions;
    TProfileController FProfiles;
    std::unique_ptr<TConversionDriver> FDriver;
    std::unique_ptr<TFileAdder> FAdder; // ends before the driver
    bool FBound = false;
};

} // namespace trevalux
