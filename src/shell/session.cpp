/*
 * Builds the pieces a front end needs and wires them together. The profile controller's
 * format-code signal feeds the file list's Output column. Attaching a front end builds the driver
 * and then the file adder on top of it. Detaching, closing and destruction tear them down in
 * reverse order, adder before driver.
 */
#include "shell/session.h"

#include <QCoreApplication>
#include <QFile>

namespace trevalux {

TSession::TSession(QObject* AParent)
    : QObject(AParent)
    , FProfiles(FOptions)
{
    // Every format selection rewrites the "Output" column of the list.
    connect(&FProfiles, &TProfileController::formatCodeChanged, &FList, &TFileListModel::SetOutputCode);
}

TSession::~TSession()
{
    DetachFrontEnd();
}

QString TSession::ProgramCommonFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Common");
}

bool TSession::BindLibraries()
{
    return BindLibraries(ProgramCommonFolder());
}

bool TSession::BindLibraries(const QString& AFolder)
{
    // QFile::encodeName gives the folder in the file system's local encoding, for the engine's
    // byte-string path.
    FBound = FEngine.BindLibraries(QFile::encodeName(AFolder).toStdString(), true);
    return FBound;
}

QString TSession::BindError() const
{
    return QString::fromStdString(FEngine.LastError());
}

TConversionDriver& TSession::AttachFrontEnd(TDriverFrontEnd& AFrontEnd)
{
    // The old driver's handlers leave the engine before new ones come.
    FAdder.reset();
    FDriver.reset();
    FDriver = std::make_unique<TConversionDriver>(FEngine, FList, FProfiles, FOptions, AFrontEnd);
    FAdder = std::make_unique<TFileAdder>(FList, *FDriver, FProfiles);
    emit driverChanged(FDriver.get());
    return *FDriver;
}

void TSession::DetachFrontEnd()
{
    if (!FDriver)
        return;
    // The adder was built with a reference to the driver, so it must go first.
    FAdder.reset();
    FDriver.reset();
    emit driverChanged(nullptr);
}

bool TSession::CloseQuery()
{
    if (FDriver && !FDriver->CanClose())
        return false;
    DetachFrontEnd();
    return true;
}

QString TSession::HelpFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help/index.html");
}

TAVProbe& TSession::Probe()
{
    return FEngine.Probe();
}

bool TSession::LoadSettings(TSettings& ASettings)
{
    const bool complete = ASettings.Load(FOptions, FProfiles.MutableLists());
    // Load edited the lists without the models knowing; Refresh syncs the models and sends the
    // change signals.
    FProfiles.Refresh();
    return complete;
}

void TSession::SaveSettings(TSettings& ASettings) const
{
    ASettings.Save(FOptions, FProfiles.Lists());
}

} // namespace trevalux
