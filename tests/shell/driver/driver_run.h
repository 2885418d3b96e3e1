// A conversion driver wired as the desktop program wires it, on a real engine
// with an output folder of its own, for the driver's QtTest programs.
#pragma once

#include <map>
#include <memory>

#include <QDir>
#include <QTemporaryDir>

#include "engine/trevalux_engine.h"
#include "profiles/format_catalogue.h"
#include "profiles/quality.h"
#include "shell/conversion_driver.h"

#include "../shell_test_support.h"

namespace trevalux::shelltest {

constexpr int kRunTimeout = 120000; // milliseconds; only a hang reaches it

// Everything one run needs, wired as the desktop program wires it.
struct TRun {
    explicit TRun(const char* AFormat = "iPhone (*.mp4)")
    {
        BindLibraries(Engine);
        const int position = Lists.ComboOutputFormat.IndexOf(AFormat);
        SelectOutputFormat(Lists, position);
        ProcessQuality(Lists);
        Options.OutputFolder = Out.path();
        Driver = std::make_unique<TConversionDriver>(Engine, List, Lists, Options, FrontEnd);
        // Copies of the output records the engine was given, per row.
        QObject::connect(Driver.get(), &TConversionDriver::RowFinished, [this](int ARow) {
            if (Engine.Tasks().Count() > 0)
                Records[ARow] = Engine.TaskOutputOptions(0);
        });
    }

    // Starts and waits until the run and every event of its tasks are over.
    bool RunToEnd() { return RunDriverToEnd(*Driver, kRunTimeout); }

    QStringList Progress() const { return ProgressTexts(List); }

    TFFmpegEngine Engine;
    TFileListModel List;
    TProfileLists Lists;
    TAppOptions Options;
    TRecordingFrontEnd FrontEnd;
    QTemporaryDir Out;
    std::map<int, TOutputOptions> Records;
    std::unique_ptr<TConversionDriver> Driver; // goes first
};

// Every file of AFolder, hidden ones too.
inline QStringList FilesIn(const QString& AFolder)
{
    return QDir(AFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace trevalux::shelltest
