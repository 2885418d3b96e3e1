/*
 * Draws the preview picture and plays the preview's sound through Qt Multimedia. TPreviewScreen
 * reads the controller's current picture on each paint and fits it into its frame;
 * TAudioSinkOutput opens a push-mode QAudioSink and hands the player a device that Write fills,
 * with FreeFrames saying how much fits and PlayedUs how much the sink has processed. TSnapSound
 * builds its click once and replays it from a QBuffer in pull mode. Both sound classes go through
 * OutputFor, so a missing device or a refused format means silence, not an error.
 */
#include "app/preview_view.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QImage>
#include <QMediaDevices>
#include <QPainter>

namespace trevalux::app {

namespace {

// Sound the device holds ahead of the player: short enough that the picture
// never waits long for it, long enough to survive a busy UI thread.
constexpr int kSinkBufferMilliseconds = 200;

// The default output device if it plays AFormat; null otherwise.
QAudioDevice OutputFor(const QAudioFormat& AFormat)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // The format check happens here, so neither caller builds a sink for a format the device would
    // refuse.
    if (device.isNull() || !device.isFormatSupported(AFormat))
        return QAudioDevice();
    return device;
}

} // namespace

// ---- screen ----------------------------------------------------------------

TPreviewScreen::TPreviewScreen(const TPreviewController& AController, QWidget* AParent)
    : QFrame(AParent)
    , Controller(AController)
{
    // The black Window colour only shows because autofill paints the background; that background
    // forms the bars around the picture.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

// Fits by width first, then by height when that overflows, and centres the result. Example: a
// 640x480 area at 16/9 gives height lround(640 / 1.778) = 360, so 640x360 at y 60; an 800x400 area
// at 4/3 would need 600, so height is 400 and width 533, at x 133.
QRect TPreviewScreen::PictureRect() const
{
    const TPreviewPicture& picture = Controller.Picture();
    if (picture.Width <= 0 || picture.Height <= 0)
        return QRect();
    double aspect = Controller.Info().DisplayAspect;
    if (aspect <= 0)
        aspect = double(picture.Width) / picture.Height;
    const QRect area = contentsRect();
    int width = area.width();
    int height = static_cast<int>(std::lround(width / aspect));
    if (height > area.height()) {
        height = area.height();
        width = static_cast<int>(std::lround(height * aspect));
    }
    return QRect(
        area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

void TPreviewScreen::paintEvent(QPaintEvent* AEvent)
{
    QFrame::paintEvent(AEvent);
    const TPreviewPicture& picture = Controller.Picture();
    const QRect target = PictureRect();
    if (target.isEmpty())
        return;
    // The QImage wraps the controller's bytes in place, three a pixel with rows Width * 3 apart,
    // so they must stay unchanged until drawImage returns.
    const QImage image(
        picture.Rgb.data(), picture.Width, picture.Height, picture.Width * 3, QImage::Format_RGB888);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

// ---- sound -------------------------------------------------------------------

TAudioSinkOutput::TAudioSinkOutput() = default;

TAudioSinkOutput::~TAudioSinkOutput()
{
    Close();
}

bool TAudioSinkOutput::Open(int ASampleRate, int AChannels)
{
    // Closing first makes a second Open replace the earlier stream rather than leave its sink
    // running.
    Close();
    QAudioFormat format;
    format.setSampleRate(ASampleRate);
    format.setChannelCount(AChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = OutputFor(format);
    if (device.isNull())
        return false;
    Sink = std::make_unique<QAudioSink>(device, format);
    BytesPerFrame = format.bytesPerFrame();
    // At 44100 Hz stereo Int16 (4 bytes a frame) the 200 ms buffer is 8820 frames, 35280 bytes.
    Sink->setBufferSize(format.bytesForDuration(kSinkBufferMilliseconds * 1000));
    Device = Sink->start();
    // A null device or an error right after start is a refused stream; the half-open sink is
    // dropped so FreeFrames and Write see nothing.
    if (!Device || Sink->error() != QAudio::NoError) {
        Close();
        return false;
    }
    return true;
}

void TAudioSinkOutput::Close()
{
    if (Sink)
        Sink->stop();
    Device = nullptr;
    Sink.reset();
}

void TAudioSinkOutput::Suspend()
{
    if (Sink)
        Sink->suspend();
}

void TAudioSinkOutput::Resume()
{
    if (Sink)
        Sink->resume();
}

qint64 TAudioSinkOutput::FreeFrames()
{
    // An underrun only means the sink ran dry and still takes data; any other error reports no
    // room.
    if (!Sink || !Device || (Sink->error() != QAudio::NoError && Sink->error() != QAudio::UnderrunError))
        return 0;
    return Sink->bytesFree() / BytesPerFrame;
}

void TAudioSinkOutput::Write(const int16_t* ASamples, qint64 AFrames)
{
    if (Device)
        Device->write(reinterpret_cast<const char*>(ASamples), AFrames * BytesPerFrame);
}

qint64 TAudioSinkOutput::PlayedUs()
{
    return Sink ? Sink->processedUSecs() : 0;
}

// ---- "Snap" ------------------------------------------------------------------

TSnapSound::TSnapSound()
{
    // A tenth of a second at 22050 Hz is 2205 frames; Samples holds two bytes for each mono Int16
    // frame.
    constexpr int kRate = 22050;
    constexpr int kFrames = kRate / 10;
    Samples.resize(kFrames * 2);
    auto* out = reinterpret_cast<int16_t*>(Samples.data());
    // The fixed seed makes the noise, and so the click, identical every time.
    std::minstd_rand noise(7);
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    for (int i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        const double envelope = std::exp(-t * 45.0);
        // Half tone and half noise stay within -1..1, and times 20000 stays inside the int16
        // range.
        const double tone = std::sin(2 * std::numbers::pi * 2400.0 * t) * 0.5 + spread(noise) * 0.5;
        out[i] = static_cast<int16_t>(std::lround(tone * envelope * 20000.0));
    }
    Source.setBuffer(&Samples);
}

TSnapSound::~TSnapSound()
{
    if (Sink)
        Sink->stop();
}

void TSnapSound::Play()
{
    QAudioFormat format;
    // Must match the samples the constructor built: 22050 Hz, mono, Int16.
    format.setSampleRate(22050);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = OutputFor(format);
    if (device.isNull())
        return; // no sound device: a silent snapshot
    if (Sink)
        Sink->stop();
    // Reopening the buffer sets its read position back to the first sample, so each snapshot plays
    // the whole click.
    Source.close();
    Source.open(QIODevice::ReadOnly);
    Sink = std::make_unique<QAudioSink>(device, format);
    Sink->start(&Source);
}

} // namespace trevalux::app
