// The preview player's surfaces in the main window: the screen that draws
// the controller's picture at the source's display aspect, the sound output
// on Qt Multimedia's QAudioSink, and the short "Snap" sound a snapshot makes.
//
// Where no sound device exists (or it refuses the stream) the output says so
// and the preview plays silently; the "Snap" sound is then skipped.
// UI thread only.
#pragma once

#include <memory>

#include <QBuffer>
#include <QFrame>

#include "shell/preview_controller.h"

class QAudioSink;
class QIODevice;

namespace trevalux::app {

// The video area: black, with the picture fitted into it at its display
// aspect. It shows the picture without copying it.
class TPreviewScreen : public QFrame {
    Q_OBJECT

public:
    TPreviewScreen(const TPreviewController& AController, QWidget* AParent = nullptr);
    // Where the picture is drawn inside the frame (empty when there is none).
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    const TPreviewController& Controller;
};

// The preview's sound on the default output device.
class TAudioSinkOutput : public TPreviewAudioOutput {
public:
    TAudioSinkOutput();
    ~TAudioSinkOutput() override;

    bool Open(int ASampleRate, int AChannels) override;
    void Close() override;
    void Suspend() override;
    void Resume() override;
    qint64 FreeFrames() override;
    void Write(const int16_t* ASamples, qint64 AFrames) override;
    qint64 PlayedUs() override;

private:
    std::unique_ptr<QAudioSink> Sink;
    QIODevice* Device = nullptr; // owned by Sink
    int BytesPerFrame = 4;
};

// The short click a snapshot makes, generated once: a decaying burst of a
// high tone over noise, about a tenth of a second.
class TSnapSound {
public:
    TSnapSound();
    ~TSnapSound();
    void Play();

private:
    QByteArray Samples;
    QBuffer Source;
    std::unique_ptr<QAudioSink> Sink;
};

} // namespace trevalux::app
