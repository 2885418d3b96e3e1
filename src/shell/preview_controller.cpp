/*
 * Drives the preview player from the panel's buttons and a 10 ms timer. Load opens the file in the
 * decoder, opens sound where possible and starts the timer. Each Tick advances FClock from the
 * wall clock or the sound output's played position, feeds more sound, takes the picture that is
 * due and emits the position when its millisecond changes. Halt stops the clock and the sound;
 * Deactivate also closes the file and clears the picture; Pause only stops the clock and suspends
 * the sound.
 */
#include "shell/preview_controller.h"

#include <algorithm>
#include <chrono>

#include <QFileInfo>

#include "shell/conversion_driver.h"
#include "shell/file_adding.h"
#include "shell/file_list_model.h"
#include "shell/output_naming.h"
#include "shell/settings_store.h"

namespace trevalux {

namespace {

// The playback timer's period: well under a frame at any usual rate.
constexpr int kTickMilliseconds = 10;

qint64 SteadyMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TPreviewController::TPreviewController(TFileListModel& AList, TAppOptions& AOptions,
    TDriverFrontEnd& AFrontEnd, std::function<bool()> AConverting, TPreviewAudioOutput* AAudio,
    QObject* AParent)
    : QObject(AParent)
    , List(AList)
    , Options(AOptions)
    , FrontEnd(AFrontEnd)
    , Converting(std::move(AConverting))
    , Audio(AAudio)
    , Now(SteadyMicroseconds)
{
    Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(kTickMilliseconds);
    connect(&Timer, &QTimer::timeout, this, &TPreviewController::Tick);
}

TPreviewController::~TPreviewController()
{
    Timer.stop();
    if (FSoundOn)
        Audio->Close();
    FDecoder.Close();
}

void TPreviewController::SetClock(std::function<qint64()> ANow)
{
    Now = std::move(ANow);
    // Re-anchoring to the new clock keeps the next Tick from adding a difference between two
    // unrelated clocks.
    WallAnchor = Now();
}

// ---- the buttons -------------------------------------------------------------

void TPreviewController::ButtonPlayClick(int ASelectedRow)
{
    if (Converting())
        return;
    // A paused player resumes at its position; selecting another row clears FPaused first, so Play
    // then loads that row instead.
    if (FPaused) {
        FPaused = false;
        ResumeClock();
        emit stateChanged();
        return;
    }
    FStopped = false;
    Halt();
    if (ASelectedRow < 0 || ASelectedRow >= List.Count()) {
        emit stateChanged();
        return;
    }
    FIndex = ASelectedRow;
    FFile = List.Caption(ASelectedRow).trimmed();
    FPaused = false;
    Load();
}

void TPreviewController::ButtonPauseClick()
{
    // Nothing loaded is nothing to pause: a later Play must load the file,
    // not resume an empty player.
    if (Converting() || FStopped || !Loaded())
        return;
    FRunning = false;
    if (FSoundOn)
        Audio->Suspend();
    FPaused = true;
    emit stateChanged();
}

void TPreviewController::ButtonStopClick()
{
    if (Converting())
        return;
    Deactivate();
    FPaused = false;
    FStopped = true;
    emit stateChanged();
}

void TPreviewController::ListView1SelectItem(int ARow)
{
    // Reselecting the current row changes nothing; another row halts playback but leaves the old
    // file loaded until Play.
    if (ARow < 0 || ARow == FIndex)
        return;
    Halt();
    FPaused = false;
    emit stateChanged();
}

void TPreviewController::Deactivate()
{
    Halt();
    Timer.stop();
    FDecoder.Close();
    FPaused = false;
    ClearPicture();
    FClock = 0;
    LastPositionMs = -1;
    emit durationChanged(0);
    emit positionChanged(0);
    emit stateChanged();
}

void TPreviewController::SeekTo(qint64 AMilliseconds)
{
    if (Converting() || !Loaded())
        return;
    const qint64 duration = FDecoder.Info().DurationMs;
    // The target is clamped to the file's length, or to 0 when the length is unknown, then made
    // microseconds: 5000 ms on a 3000 ms file seeks to 3,000,000.
    const qint64 target = std::clamp<qint64>(AMilliseconds, 0, duration > 0 ? duration : 0) * 1000;
    FDecoder.Seek(target);
    FClock = target;
    WallAnchor = Now();
    AtEnd = false;
    if (FSoundOn) {
        // A fresh stream: what the device still holds belongs to the old
        // position, and its played count starts again at the target.
        Audio->Close();
        StartSound();
        if (FSoundOn && !FRunning)
            Audio->Suspend();
    }
    // Shows the picture at the new position at once, even while paused.
    Tick();
}

void TPreviewController::SetVolume(TVolumeLevel ALevel)
{
    FVolume = ALevel;
    emit volumeChanged(ALevel);
}

QString TPreviewController::ButtonSnapshotClick()
{
    if (Converting() || !Loaded())
        return QString();
    const QString folder = Options.OutputFolder;
    if (folder.isEmpty()) {
        FrontEnd.ShowInformation(kMsgSelectFolder);
        FrontEnd.BrowseForFolder();
        return QString();
    }
    if (!QFileInfo(folder).isDir()) {
        FrontEnd.ShowInformation(FolderMissingMessage(folder));
        FrontEnd.BrowseForFolder();
        return QString();
    }
    // A file of sound only has no picture to save.
    if (FPicture.Width <= 0)
        return QString();
    const QString separator = folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    const QString path
        = UniqueFileName(folder + separator + QFileInfo(FFile).fileName(), QStringLiteral(".bmp"));
    QString error;
    if (!WriteBitmap24(path, FPicture.Width, FPicture.Height, FPicture.Rgb.data(), error)) {
        // File-system errors are not shown; the reason goes to the log.
        qWarning("snapshot %s: %s", qPrintable(path), qPrintable(error));
        return QString();
    }
    emit snapshotSaved(path);
    return path;
}

// ---- playback ----------------------------------------------------------------

void TPreviewController::Halt()
{
    FRunning = false;
    if (FSoundOn) {
        Audio->Close();
        FSoundOn = false;
    }
}

void TPreviewController::Load()
{
    FDecoder.Close();
    ClearPicture();
    bool opened = false;
    try {
        opened = FDecoder.Open(ToEnginePath(FFile));
    } catch (const FFMpegException& error) {
        qWarning("preview: %s", error.what()); // libraries not bound: nothing can play
        opened = false;
    }
    if (!opened) {
        qWarning("preview: %s", FDecoder.LastError().c_str()); // the box shows the fixed text only
        // Deactivate closes the decoder and resets the seek bar before the message is shown.
        Deactivate();
        FrontEnd.ShowInformation(kMsgNoVideoCodec);
        return;
    }
    StartSound();
    FDecoder.Start(FSoundOn ? FDecoder.Info().SampleRate : 0);
    FClock = 0;
    WallAnchor = Now();
    AtEnd = false;
    FRunning = true;
    LastPositionMs = -1;
    emit durationChanged(std::max<qint64>(FDecoder.Info().DurationMs, 0));
    Timer.start();
    emit stateChanged();
    Tick();
}

void TPreviewController::StartSound()
{
    const TPreviewInfo& info = FDecoder.Info();
    // Sound is opened only when the file has audio and an output exists; a false Open leaves
    // FSoundOn off and the preview silent.
    FSoundOn = info.HasAudio && Audio && Audio->Open(info.SampleRate, info.Channels);
    SoundWritten = 0;
    // Played time 0 of the new stream corresponds to the position FClock holds now.
    SoundOffset = FClock;
}

void TPreviewController::ResumeClock()
{
    if (!Loaded())
        return;
    WallAnchor = Now();
    FRunning = true;
    if (FSoundOn)
        Audio->Resume();
}

void TPreviewController::ClearPicture()
{
    const bool had = FPicture.Width > 0;
    FPicture.Width = 0;
    FPicture.Height = 0;
    FPicture.Time = 0;
    if (had)
        emit pictureChanged();
}

qint64 TPreviewController::SoundWrittenUs() const
{
    const int rate = std::max(FDecoder.Info().SampleRate, 1);
    // Frames to microseconds: 44100 frames at 44100 Hz give 1,000,000; the rate is at least 1, so
    // an unknown rate cannot divide by zero.
    return SoundWritten * 1000000 / rate;
}

void TPreviewController::FeedSound()
{
    const qint64 free = Audio->FreeFrames();
    if (free <= 0)
        return;
    const int channels = std::max(FDecoder.Info().Channels, 1);
    // The device has played everything written: the sound ran dry and the wall clock carried the
    // position meanwhile.
    const bool dry = Audio->PlayedUs() >= SoundWrittenUs();
    if (dry)
        FDecoder.DropSound(FClock); // what the wall clock has passed is late
    SoundBuffer.resize(static_cast<size_t>(free) * static_cast<size_t>(channels));
    int64_t time = 0;
    const size_t frames = FDecoder.TakeSound(SoundBuffer.data(), static_cast<size_t>(free), time);
    if (frames == 0)
        return;
    if (dry)
        SoundOffset = time - SoundWrittenUs(); // the new sound starts where the old one ended
    ApplyGain(SoundBuffer.data(), frames * static_cast<size_t>(channels),
        VolumeGain(kVolumeLevels[FVolume].Linear));
    Audio->Write(SoundBuffer.data(), static_cast<qint64>(frames));
    SoundWritten += static_cast<qint64>(frames);
}

void TPreviewController::Tick()
{
    if (!Loaded())
        return;
    if (FRunning && !AtEnd) {
        const qint64 now = Now();
        qint64 clock = FClock + (now - WallAnchor);
        if (FSoundOn && SoundWritten > 0) {
            const qint64 played = Audio->PlayedUs();
            // While written sound is still unplayed, the device's played time sets the position
            // instead of the wall clock; once it runs dry, the wall clock takes over.
            if (played < SoundWrittenUs())
                clock = SoundOffset + played; // the sound leads
        }
        const qint64 duration = FDecoder.Info().DurationMs;
        // The position stays within 0 and the duration; with no known duration only the lower
        // bound applies.
        FClock = std::clamp<qint64>(clock, 0, duration > 0 ? duration * 1000 : clock);
        WallAnchor = now;
        if (FSoundOn)
            FeedSound();
    }
    if (!FSoundOn)
        FDecoder.DropSound(FClock);
    if (FDecoder.TakePicture(FClock, FPicture))
        emit pictureChanged();

    // The end is reached once the decoder is drained and, with sound, every written frame has
    // played; from then on the clock no longer advances.
    if (FRunning && !AtEnd && FDecoder.Drained() && (!FSoundOn || Audio->PlayedUs() >= SoundWrittenUs())) {
        AtEnd = true;
        const qint64 duration = FDecoder.Info().DurationMs;
        if (duration > 0)
            FClock = duration * 1000; // the bar stands at the end
    }
    const qint64 position = FClock / 1000;
    if (position != LastPositionMs) {
        LastPositionMs = position;
        emit positionChanged(position);
    }
}

} // namespace trevalux
