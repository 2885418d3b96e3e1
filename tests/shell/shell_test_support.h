// Helpers shared by the shell's QtTest programs: binding the media libraries
// through an engine, writing small media files with the project's generator,
// and a front end that records what the conversion driver shows and answers
// its questions from a script.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include <QFile>
#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>

#include "engine/trevalux_engine.h"
#include "shell/conversion_driver.h"
#include "testmedia.h"

namespace trevalux::shelltest {

inline QString CommonFolder()
{
    return QStringLiteral(TRX_COMMON_DIR);
}

// Binds the libraries for the whole process; false with a QtTest failure.
inline bool BindLibraries(TFFmpegEngine& AEngine)
{
    if (!AEngine.BindLibraries(TRX_COMMON_DIR, true)) {
        QTest::qFail(AEngine.LastError().c_str(), __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Writes a file with the generator; fails the test when it cannot.
inline bool Generate(const testmedia::MediaSpec& ASpec, const QString& APath)
{
    const testmedia::Result result = testmedia::Generate(ASpec, APath.toStdString());
    if (!result) {
        QTest::qFail(
            ("cannot generate " + APath.toStdString() + ": " + result.error).c_str(), __FILE__, __LINE__);
        return false;
    }
    return true;
}

// A short clip the engine converts quickly: 320x240 at 25 fps with a stereo
// tone, in an MPEG-4 Part 2 AVI.
inline testmedia::MediaSpec SmallClip(double ASeconds = 1.0)
{
    testmedia::MediaSpec spec;
    spec.duration = ASeconds;
    spec.video.codec = "mpeg4";
    spec.audio.codec = "mp2";
    return spec;
}

inline bool WriteText(const QString& APath, const QByteArray& AContent)
{
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(AContent) == AContent.size();
}

// Records every question and answers it from Answers (Yes when they run
// out). OnConfirm, when set, runs while the question is open, as a modal box
// would let events run.
struct TScriptedAnswers {
    bool Ask(const QString& AText)
    {
        Questions.append(AText);
        if (OnConfirm)
            OnConfirm();
        if (Answers.empty())
            return true;
        const bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }

    QStringList Questions;
    std::deque<bool> Answers;
    std::function<void()> OnConfirm;
};

// Records every call of the driver and answers ConfirmStop from the script.
class TRecordingFrontEnd : public TDriverFrontEnd, public TScriptedAnswers {
public:
    void ShowInformation(const QString& AText) override { Messages.append(AText); }
    bool ConfirmStop(const QString& AText) override { return Ask(AText); }
    void BrowseForFolder() override { ++FolderDialogs; }
    void StopPreview() override { ++PreviewStops; }
    void SetControlsEnabled(bool AEnabled) override { ControlStates.append(AEnabled); }
    void SetProgressBar(int APosition) override { ProgressBar = APosition; }
    void SetStatusText(const QString& AText) override { StatusText = AText; }

    QStringList Messages;
    int FolderDialogs = 0;
    int PreviewStops = 0;
    QList<bool> ControlStates;
    int ProgressBar = -1;
    QString StatusText;
};

// Starts ADriver on the rows listed and waits, at most ATimeout
// milliseconds (only a hang reaches it), until the run and every event of
// its tasks are over.
inline bool RunDriverToEnd(TConversionDriver& ADriver, int ATimeout)
{
    QSignalSpy finished(&ADriver, &TConversionDriver::RunFinished);
    if (ADriver.ButtonConvertClick() != TConversionDriver::TStartResult::srStarted)
        return false;
    if (finished.isEmpty() && !finished.wait(ATimeout))
        return false;
    ADriver.FinishPendingEvents();
    return true;
}

// The "Progress" text of every row.
inline QStringList ProgressTexts(const TFileListModel& AList)
{
    QStringList texts;
    for (int i = 0; i < AList.Count(); ++i)
        texts.append(AList.Text(i, fcProgress));
    return texts;
}

} // namespace trevalux::shelltest
