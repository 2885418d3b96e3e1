// The conversion driver wired as the desktop program wires it, with the real
// engine, writing "iPhone (*.mp4)" outputs into a folder the test chooses,
// and a front end whose progress updates the test can hook.
#pragma once

#include <functional>
#include <memory>

#include <QDir>
#include <QString>
#include <QStringList>

#include "engine/trevalux_engine.h"
#include "profiles/format_catalogue.h"
#include "profiles/quality.h"
#include "shell/conversion_driver.h"

#include "../shell_test_support.h"

namespace trevalux::shelltest {

constexpr int kRunTimeout = 300000; // milliseconds; only a hang reaches it

// The driver's front end, with a hook on every progress update.
class TFaultFrontEnd : public TRecordingFrontEnd {
public:
    void SetStatusText(const QString& AText) override
    {
        TRecordingFrontEnd::SetStatusText(AText);
        if (OnProgress)
            OnProgress();
    }
    std::function<void()> OnProgress;
};

// One run of the driver into AFolder.
struct TFaultRun {
    explicit TFaultRun(const QString& AFolder)
    {
        BindLibraries(Engine);
        SelectOutputFormat(Lists, Lists.ComboOutputFormat.IndexOf("iPhone (*.mp4)"));
        ProcessQuality(Lists);
        Options.OutputFolder = AFolder;
        Driver = std::make_unique<TConversionDriver>(Engine, List, Lists, Options, FrontEnd);
    }

    // Adds AFiles, starts, and waits until the run and its events are over.
    bool RunToEnd(const QStringList& AFiles)
    {
        return Driver->AddFiles(AFiles) == AFiles.size() && RunToEnd();
    }

    // Starts on the rows already listed and waits as above.
    bool RunToEnd() { return RunDriverToEnd(*Driver, kRunTimeout); }

    QStringList Progress() const { return ProgressTexts(List); }

    QString Reason(int ARow) const { return List.Row(ARow).FailReason; }

    TFFmpegEngine Engine;
    TFileListModel List;
    TProfileLists Lists;
    TAppOptions Options;
    TFaultFrontEnd FrontEnd;
    std::unique_ptr<TConversionDriver> Driver; // goes first
};

// Every file of AFolder, hidden ones too.
inline QStringList FilesIn(const QString& AFolder)
{
    return QDir(AFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace trevalux::shelltest
