// TPreviewController: the preview player's rules and clock. It loads the
// selected row's file into the engine's TPreviewDecoder, runs a playback
// clock on a timer, takes the pictures that are due and feeds the sound to a
// TPreviewAudioOutput, and answers the panel's buttons: Play, Pause, Stop,
// the seek bar, the volume levels and Snapshot.
//
// The clock: while sound plays, its position is the played position of the
// sound output (the sound leads, the pictures follow it); without a sound
// device, before the sound starts and while it runs dry, the wall clock
// carries the position on. Pause freezes both.
//
// Threads: UI thread only (the thread that creates it). The decoder's own
// thread is behind TPreviewDecoder; the output belongs to the caller and must
// outlive the controller.
#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "engine/trevalux_engine.h"
#include "shell/preview_rules.h"

namespace trevalux {

class TDriverFrontEnd;
class TFileListModel;
struct TAppOptions;

// Where the preview's sound goes: the desktop program's audio sink, or a
// test's own. Called on the UI thread only. Sound is interleaved signed
// 16-bit.
class TPreviewAudioOutput {
public:
    virtual ~TPreviewAudioOutput() = default;
    // Starts a stream of AChannels at ASampleRate. False when no device can
    // play it; the preview then plays without sound.
    virtual bool Open(int ASampleRate, int AChannels) = 0;
    // Ends the stream and drops what it holds.
    virtual void Close() = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // How many frames the stream takes right now.
    virtual qint64 FreeFrames() = 0;
    virtual void Write(const int16_t* ASamples, qint64 AFrames) = 0;
    // Microseconds of sound played since Open.
    virtual qint64 PlayedUs() = 0;
};

class TPreviewController : public QObject {
    Q_OBJECT

public:
    // AConverting tells whether a conversion task is being prepared or runs.
    // AAudio may be null (no sound).
    TPreviewController(TFileListModel& AList, TAppOptions& AOptions, TDriverFrontEnd& AFrontEnd,
        std::function<bool()> AConverting, TPreviewAudioOutput* AAudio, QObject* AParent = nullptr);
    ~TPreviewController() override;
    TPreviewController(const TPreviewController&) = delete;
    TPreviewController& operator=(const TPreviewController&) = delete;

    // The panel's buttons. ASelectedRow is the list's selected row, -1 for
    // none.
    void ButtonPlayClick(int ASelectedRow);
    void ButtonPauseClick();
    void ButtonStopClick();
    // Saves the picture on screen as a bitmap in the output folder; the path
    // written, or empty when nothing was saved.
    QString ButtonSnapshotClick();
    // A row became selected.
    void ListView1SelectItem(int ARow);
    // The seek bar was released at AMilliseconds.
    void SeekTo(qint64 AMilliseconds);
    void SetVolume(TVolumeLevel ALevel);

    // What others ask of the player: stop it and unload the file (Start of a
    // conversion, adding files, closing the window).
    void Deactivate();

    // One step of the playback timer; tests call it directly.
    void Tick();
    // The wall clock in microseconds (a steady clock by default).
    void SetClock(std::function<qint64()> ANow);

    // State.
    bool PreviewPaused() const { return FPaused; }
    bool PreviewStopped() const { return FStopped; }
    int PreviewIndex() const { return FIndex; }
    const QString& PreviewFile() const { return FFile; }
    // A file is loaded (the player is active).
    bool Loaded() const { return FDecoder.IsOpen(); }
    // The clock runs.
    bool Playing() const { return FRunning; }
    bool SoundOn() const { return FSoundOn; }
    TVolumeLevel Volume() const { return FVolume; }
    const TPreviewInfo& Info() const { return FDecoder.Info(); }
    qint64 PositionUs() const { return FClock; }
    qint64 DurationMs() const { return Loaded() ? FDecoder.Info().DurationMs : -1; }
    // The picture on screen; empty (Width 0) when there is none.
    const TPreviewPicture& Picture() const { return FPicture; }

signals:
    void pictureChanged();
    // The seek bar's range and position, in milliseconds.
    void durationChanged(qint64 AMilliseconds);
    void positionChanged(qint64 AMilliseconds);
    void stateChanged();
    void volumeChanged(TVolumeLevel ALevel);
    // A snapshot was written to APath (the window plays the "Snap" sound).
    void snapshotSaved(const QString& APath);

private:
    // Stops the clock and the sound; the file and the picture stay.
    void Halt();
    void Load();
    void StartSound();
    void FeedSound();
    void ClearPicture();
    void ResumeClock();
    // The sound written since Open, in microseconds.
    qint64 SoundWrittenUs() const;

    TFileListModel& List;
    TAppOptions& Options;
    TDriverFrontEnd& FrontEnd;
    std::function<bool()> Converting;
    TPreviewAudioOutput* Audio;
    std::function<qint64()> Now;
    QTimer Timer;
    TPreviewDecoder FDecoder;
    TPreviewPicture FPicture;

    bool FPaused = false;
    bool FStopped = false;
    int FIndex = 0;
    QString FFile;
    TVolumeLevel FVolume = vlFull;

    bool FRunning = false;
    bool AtEnd = false; // everything decoded has been shown and played
    qint64 FClock = 0; // the position shown, microseconds
    qint64 WallAnchor = 0; // the wall clock when FClock was last set
    bool FSoundOn = false; // the output took the stream
    qint64 SoundWritten = 0; // frames written since Open
    qint64 SoundOffset = 0; // position = SoundOffset + played microseconds
    std::vector<int16_t> SoundBuffer;
    qint64 LastPositionMs = -1;
};

} // namespace trevalux
