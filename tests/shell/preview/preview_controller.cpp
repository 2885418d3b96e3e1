// The preview player's rules on real files: the button state machine, the
// clock that follows the sound (or the wall clock without a sound device),
// seeking, snapshots and their folder messages, files it cannot play, and the
// volume scale.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "engine/trevalux_engine.h"
#include "shell/conversion_driver.h"
#include "shell/file_list_model.h"
#include "shell/preview_controller.h"
#include "shell/settings_store.h"

#include "../shell_test_support.h"

using namespace trevalux;
using namespace trevalux::shelltest;

namespace {

// At 25 fps one frame is 1e6/25 = 40000 µs. This is the tolerance when comparing picture times and
// the divisor that turns a time into a frame number.
constexpr qint64 kFrameUs = 40000; // the clips run at 25 fps

// A sound device that plays what it is given only when the test says so,
// at the real-time rate: Consume(t) plays t microseconds of what it holds.
class TTestSink : public TPreviewAudioOutput {
public:
    // Every call is counted, even when there is no device, so a test can see how many times the
    // controller tried to open.
    bool Open(int ASampleRate, int AChannels) override
    {
        ++Opens;
        if (!HasDevice)
            return false;
        Rate = ASampleRate;
        Channels = AChannels;
        Written = Played = 0;
        Suspended = false;
        return true;
    }
    // The counters are cleared, but Rate and Channels keep their values.
    void Close() override { Written = Played = 0; }
    void Suspend() override { Suspended = true; }
    void Resume() override { Suspended = false; }
    // The device holds a fifth of a second. At 44100 Hz that is 8820 frames, minus what is written
    // and not yet played, so about 200 ms at most can be buffered. This is why the tests wait for
    // 150000 µs.
    qint64 FreeFrames() override { return Rate / 5 - (Written - Played); }
    // The samples are interleaved, so AFrames times Channels values are scanned. Only the largest
    // magnitude is kept, as Peak.
    void Write(const int16_t* ASamples, qint64 AFrames) override
    {
        for (qint64 i = 0; i < AFrames * Channels; ++i)
            Peak = std::max(Peak, std::abs(int(ASamples[i])));
        Written += AFrames;
    }
    // Played frames are turned into microseconds. Before Open sets a rate the result is 0.
    qint64 PlayedUs() override { return Rate ? Played * 1000000 / Rate : 0; }
    // Played moves forward by the frames that AMicroseconds covers at Rate, but never past
    // Written. For example, 100000 µs at 44100 Hz is 4410 frames. Nothing moves while the device
    // is suspended.
    void Consume(qint64 AMicroseconds)
    {
        if (!Suspended)
            Played = std::min(Written, Played + AMicroseconds * Rate / 1000000);
    }
    qint64 BufferedUs() const { return Rate ? (Written - Played) * 1000000 / Rate : 0; }

    // The fields are public so the tests can read and steer them. init() replaces the whole sink
    // to reset them.
    bool HasDevice = true;
    int Opens = 0;
    int Rate = 0;
    int Channels = 0;
    qint64 Written = 0;
    qint64 Played = 0;
    bool Suspended = false;
    int Peak = 0;
};

// Ticks the controller until ADone holds (20 s at most).
template <typename F> bool TickUntil(TPreviewController& APreview, F ADone)
{
    // 4000 rounds of 5 ms give at least 20 s. qWait also runs pending events, and a timeout
    // returns false so the QVERIFY fails instead of hanging.
    for (int i = 0; i < 4000; ++i) {
        APreview.Tick();
        if (ADone())
            return true;
        QTest::qWait(5);
    }
    return false;
}

int FrameNumber(const TPreviewPicture& APicture)
{
    // The number is read from the picture's RGB pixels, where the test media generator drew it.
    return testmedia::ReadFrameNumber(APicture.Rgb.data(), APicture.Width, APicture.Height);
}

// The pixels of a 24-bit bitmap file as RGB24 rows, top row first; empty
// when the file is not one.
QByteArray BitmapPixels(const QString& APath, int& AWidth, int& AHeight)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // Only an uncompressed 24-bit file is accepted: "BM" at the start, at least the 54 header
    // bytes, bit count at offset 28 and compression at offset 30. Width sits at 18, height at 22,
    // and the pixel offset at 10.
    if (data.size() < 54 || !data.startsWith("BM") || qFromLittleEndian<quint16>(data.constData() + 28) != 24
        || qFromLittleEndian<quint32>(data.constData() + 30) != 0)
        return {};
    AWidth = qFromLittleEndian<qint32>(data.constData() + 18);
    AHeight = qFromLittleEndian<qint32>(data.constData() + 22);
    const int offset = int(qFromLittleEndian<quint32>(data.constData() + 10));
    // Rows are padded to a multiple of 4 bytes. Width 320 gives 960 bytes, already aligned, while
    // width 5 gives 15 bytes rounded up to 16.
    const int row = (AWidth * 3 + 3) & ~3;
    // A height of 0 or below, such as a top-down bitmap, is rejected, and so is a file too short
    // for its rows.
    if (AHeight <= 0 || data.size() < offset + row * AHeight)
        return {};
    QByteArray rgb;
    // Rows are stored bottom-up with BGR bytes. Reading from the last stored row and swapping
    // bytes yields top-first RGB, the layout of TPreviewPicture's Rgb.
    for (int y = AHeight - 1; y >= 0; --y) {
        const char* line = data.constData() + offset + y * row;
        for (int x = 0; x < AWidth; ++x)
            rgb.append(line[3 * x + 2]).append(line[3 * x + 1]).append(line[3 * x]);
    }
    return rgb;
}

} // namespace

// The list holds three rows in a fixed order, 0 Clip, 1 Other and 2 NotMedia, and the slots refer
// to them by index.
class TPreviewControllerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir Dir;
    TFFmpegEngine Engine;
    QString Clip; // 2 s, 320x240 at 25 fps, stereo tone
    QString Other;
    QString NotMedia;

    TFileListModel List;
    TAppOptions Options;
    TRecordingFrontEnd FrontEnd;
    // The controller reads this through a lambda. Setting it to true makes every button do
    // nothing.
    bool Converting = false;
    TTestSink Sink;
    // A fake wall clock in microseconds, handed to SetClock. The tests move it by hand, so
    // positions without sound come out exact.
    qint64 Wall = 0;

    // Passing nullptr means no sound output at all. The lambdas capture this, so changes to
    // Converting and Wall made after creation are seen.
    std::unique_ptr<TPreviewController> MakePreview(TPreviewAudioOutput* AAudio)
    {
        auto preview = std::make_unique<TPreviewController>(
            List, Options, FrontEnd, [this] { return Converting; }, AAudio);
        preview->SetClock([this] { return Wall; });
        return preview;
    }

    void AddRow(const QString& APath)
    {
        TFileRow row;
        row.Texts[fcVideoFileName] = APath;
        List.AddRow(row);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        QVERIFY(BindLibraries(Engine));
        testmedia::MediaSpec spec;
        spec.duration = 2.0;
        spec.video.codec = "mpeg4";
        spec.audio.codec = "mp2";
        Clip = Dir.filePath("clip.avi");
        QVERIFY(Generate(spec, Clip));
        Other = Dir.filePath("other clip.mkv");
        // Other reuses the spec and changes only the codec and pixel format, in a Matroska file.
        spec.video.codec = "libx264";
        spec.video.pixel_format = "yuv422p";
        QVERIFY(Generate(spec, Other));
        NotMedia = Dir.filePath("notes.avi");
        QVERIFY(WriteText(NotMedia, "not a media file\n"));
        AddRow(Clip);
        AddRow(Other);
        AddRow(NotMedia);
    }

    // Runs before each slot. List and Engine stay as they are, while the front end, sink and clock
    // start over. OutputFolder is restored because snapshotNeedsAFolder changes it.
    void init()
    {
        Converting = false;
        FrontEnd = TRecordingFrontEnd();
        Sink = TTestSink();
        Wall = 0;
        Options.OutputFolder = Dir.path();
    }

    void volumeScale_data()
    {
        QTest::addColumn<int>("linear");
        QTest::addColumn<int>("hundredths");
        // The linear scale maps to hundredths of a decibel: 10000 gives 0, values above it also
        // give 0, and 0 gives -10000.
        QTest::newRow("full") << 10000 << 0;
        QTest::newRow("half") << 6000 << -554;
        QTest::newRow("mute") << 10 << -7397;
        QTest::newRow("silent") << 0 << -10000;
        QTest::newRow("above the scale") << 20000 << 0;
    }
    void volumeScale()
    {
        QFETCH(int, linear);
        QFETCH(int, hundredths);
        QCOMPARE(VolumeHundredthsDb(linear), hundredths);
        // h hundredths are h/100 dB, and the amplitude is 10^(dB/20), which is 10^(h/2000). For
        // example, -554 gives about 0.528.
        QVERIFY(std::abs(VolumeGain(linear) - std::pow(10.0, hundredths / 2000.0)) < 1e-12);
    }

    void buttonsFollowTheirRules()
    {
        // With no audio output the clock comes only from Wall.
        auto preview = MakePreview(nullptr);
        // Play without a selected row only stops; Pause with nothing loaded
        // does nothing (Play must load the file, not resume nothing).
        preview->ButtonPlayClick(-1);
        QVERIFY(!preview->Loaded());
        QVERIFY(!preview->PreviewStopped());
        preview->ButtonPauseClick();
        QVERIFY(!preview->PreviewPaused());

        preview->ButtonPlayClick(0);
        QVERIFY(preview->Loaded());
        QVERIFY(preview->Playing());
        QCOMPARE(preview->PreviewIndex(), 0);
        QCOMPARE(preview->PreviewFile(), Clip);
        QVERIFY(std::abs(preview->DurationMs() - 2000) < 50);
        // Without sound, 300 ms of wall time is exactly 300000 µs of position.
        Wall += 300000;
        preview->Tick();
        QCOMPARE(preview->PositionUs(), 300000);

        // Pause freezes the clock; Play resumes where it stood.
        preview->ButtonPauseClick();
        QVERIFY(preview->PreviewPaused());
        // The 500 ms that pass while paused are dropped, and the 100 ms after resuming give
        // 400000.
        Wall += 500000;
        preview->Tick();
        QCOMPARE(preview->PositionUs(), 300000);
        preview->ButtonPlayClick(0);
        QVERIFY(!preview->PreviewPaused());
        Wall += 100000;
        preview->Tick();
        QCOMPARE(preview->PositionUs(), 400000);

        // Stop unloads; Pause is refused until Play, which starts over.
        preview->ButtonStopClick();
        QVERIFY(preview->PreviewStopped());
        QVERIFY(!preview->Loaded());
        preview->ButtonPauseClick();
        QVERIFY(!preview->PreviewPaused());
        preview->ButtonPlayClick(0);
        QVERIFY(!preview->PreviewStopped());
        QVERIFY(preview->Loaded());
        // After Stop, Play reloads the file from the start.
        QCOMPARE(preview->PositionUs(), 0);

        // Selecting another row stops; the same row does not.
        preview->ListView1SelectItem(0);
        QVERIFY(preview->Playing());
        preview->ButtonPauseClick();
        preview->ListView1SelectItem(1);
        QVERIFY(!preview->Playing());
        QVERIFY(!preview->PreviewPaused());
        preview->ButtonPlayClick(1);
        QCOMPARE(preview->PreviewFile(), Other);
        QVERIFY(preview->Playing());

        // While converting, nothing acts.
        Converting = true;
        preview->ButtonPauseClick();
        QVERIFY(!preview->PreviewPaused());
        preview->ButtonStopClick();
        QVERIFY(preview->Loaded());
        preview->ButtonPlayClick(0);
        QCOMPARE(preview->PreviewFile(), Other);
        QVERIFY(preview->ButtonSnapshotClick().isEmpty());
        QVERIFY(FrontEnd.Messages.isEmpty());

        // What a conversion's start does.
        preview->Deactivate();
        QVERIFY(!preview->Loaded());
        QCOMPARE(preview->Picture().Width, 0);
    }

    void fileThatCannotPlay()
    {
        auto preview = MakePreview(&Sink);
        // Row 2 is not media: one kMsgNoVideoCodec message is shown, nothing is loaded, and Pause
        // is refused afterwards.
        preview->ButtonPlayClick(2);
        QCOMPARE(FrontEnd.Messages, QStringList {kMsgNoVideoCodec});
        QVERIFY(!preview->Loaded());
        QVERIFY(!preview->Playing());
        preview->ButtonPauseClick();
        QVERIFY(!preview->PreviewPaused());
    }

    // No sound device: the wall clock drives the pictures, in silence.
    void playsWithoutSoundDevice()
    {
        // Open fails, the controller tries it once, and then plays silently on the wall clock.
        Sink.HasDevice = false;
        auto preview = MakePreview(&Sink);
        preview->ButtonPlayClick(0);
        QVERIFY(preview->Loaded());
        QCOMPARE(Sink.Opens, 1);
        QVERIFY(!preview->SoundOn());
        for (int step = 0; step < 10; ++step) {
            Wall += 100000;
            // Each step waits until the picture is less than one frame behind the wall time, and
            // then checks that it is never ahead.
            QVERIFY(TickUntil(*preview, [&] { return preview->Picture().Time > Wall - kFrameUs; }));
            QVERIFY(preview->Picture().Time <= Wall);
        }
        // 10 steps of 100 ms make 1 s, and 1000000/40000 is frame 25.
        QCOMPARE(FrameNumber(preview->Picture()), 25);
        // To the end, which stops the clock at the duration.
        Wall += 3000000;
        // DurationMs is multiplied by 1000 to compare it in microseconds.
        QVERIFY(TickUntil(*preview, [&] { return preview->PositionUs() == preview->DurationMs() * 1000; }));
        QVERIFY(FrontEnd.Messages.isEmpty());
    }

    // With sound, the sound's played position is the clock: the pictures
    // follow the device, not the wall clock.
    void picturesFollowTheSound()
    {
        auto preview = MakePreview(&Sink);
        preview->ButtonPlayClick(0);
        QVERIFY(preview->SoundOn());
        // The clip's sound opens the device at 44100 Hz, in stereo.
        QCOMPARE(Sink.Rate, 44100);
        QCOMPARE(Sink.Channels, 2);
        for (int step = 0; step < 10; ++step) {
            // Waiting for 150 ms in the buffer before playing 100 ms keeps the device from running
            // dry during a step.
            QVERIFY(TickUntil(*preview, [&] { return Sink.BufferedUs() >= 150000; }));
            Sink.Consume(100000);
            Wall += 100000;
            QVERIFY(TickUntil(
                *preview, [&] { return preview->Picture().Time > preview->PositionUs() - kFrameUs; }));
        }
        QVERIFY(std::abs(preview->PositionUs() - 1000000) <= 1000);
        QVERIFY(std::abs(preview->Picture().Time - 1000000) <= kFrameUs);

        // The sound leads: the wall clock alone moves nothing while sound
        // is still playing, and the device alone moves the picture.
        QVERIFY(TickUntil(*preview, [&] { return Sink.BufferedUs() >= 150000; }));
        // With sound still buffered, 500 ms of wall time moves nothing. Playing 130 ms then gives
        // 1.13 s, and 1130000/40000 = 28.25 rounds down to frame 28.
        Wall += 500000;
        preview->Tick();
        QVERIFY(std::abs(preview->PositionUs() - 1000000) <= 1000);
        Sink.Consume(130000);
        QVERIFY(TickUntil(*preview, [&] { return preview->Picture().Time >= 1130000 - kFrameUs; }));
        QVERIFY(std::abs(preview->PositionUs() - 1130000) <= 1000);
        QCOMPARE(FrameNumber(preview->Picture()), 28);

        // Volume scales the samples the device gets.
        const int full = Sink.Peak;
        QVERIFY(full > 10000);
        preview->SetVolume(vlMute);
        preview->SeekTo(500);
        Sink.Peak = 0;
        QVERIFY(TickUntil(*preview, [&] { return Sink.Written > 0; }));
        QVERIFY(Sink.Peak < full / 100);

        // Pause holds the device as well.
        preview->ButtonPauseClick();
        // Pause suspends the device, and Play resumes it.
        QVERIFY(Sink.Suspended);
        preview->ButtonPlayClick(0);
        QVERIFY(!Sink.Suspended);
    }

    void seekLandsOnThePicture_data()
    {
        // 1230 ms falls between frame 30 at 1200 ms and frame 31 at 1240 ms. int(1230000/40000)
        // expects frame 30.
        QTest::addColumn<int>("row");
        QTest::addColumn<qint64>("target");
        QTest::newRow("AVI, middle") << 0 << qint64(1000);
        QTest::newRow("AVI, between two pictures") << 0 << qint64(1230);
        QTest::newRow("H.264 4:2:2 in Matroska, middle") << 1 << qint64(1000);
        QTest::newRow("back to the start") << 1 << qint64(0);
    }
    void seekLandsOnThePicture()
    {
        QFETCH(int, row);
        QFETCH(qint64, target);
        auto preview = MakePreview(&Sink);
        preview->ButtonPlayClick(row);
        preview->ButtonPauseClick();
        // Seeking to 1500 first means the target seek always starts from somewhere else, including
        // the move back to 0.
        preview->SeekTo(1500);
        preview->SeekTo(target);
        // The position takes the target at once, before any Tick.
        QCOMPARE(preview->PositionUs(), target * 1000);
        // The picture on screen at the target, within one frame (a file may
        // start a little before its first picture).
        QVERIFY(TickUntil(*preview, [&] {
            return preview->Picture().Width > 0
                && std::abs(preview->Picture().Time - target * 1000) < kFrameUs;
        }));
        const int expected = int(target * 1000 / kFrameUs);
        QVERIFY2(std::abs(FrameNumber(preview->Picture()) - expected) <= 1,
            qPrintable(QString::number(FrameNumber(preview->Picture()))));
    }

    void snapshotsAreSavedBesideEachOther()
    {
        auto preview = MakePreview(nullptr);
        preview->ButtonPlayClick(0);
        preview->ButtonPauseClick();
        // Paused at 1 s, the wait below holds until frame 25 is on screen, so both snapshots come
        // from the same picture.
        preview->SeekTo(1000);
        QVERIFY(TickUntil(
            *preview, [&] { return preview->Picture().Width > 0 && FrameNumber(preview->Picture()) == 25; }));

        // Leftovers from earlier runs are removed so the names start at clip.bmp. Removing a
        // missing file just fails, and that result is ignored.
        QFile::remove(Dir.filePath("clip.bmp"));
        QFile::remove(Dir.filePath("clip-1.bmp"));
        QSignalSpy saved(preview.get(), &TPreviewController::snapshotSaved);
        // The name is the clip's base name with .bmp in OutputFolder, and a second snapshot gets
        // the -1 suffix. Each save emits snapshotSaved.
        QCOMPARE(preview->ButtonSnapshotClick(), Dir.filePath("clip.bmp"));
        QCOMPARE(preview->ButtonSnapshotClick(), Dir.filePath("clip-1.bmp"));
        QCOMPARE(saved.count(), 2);
        const TPreviewPicture& picture = preview->Picture();
        for (const char* name : {"clip.bmp", "clip-1.bmp"}) {
            int width = 0, height = 0;
            const QByteArray pixels = BitmapPixels(Dir.filePath(name), width, height);
            QCOMPARE(width, 320);
            QCOMPARE(height, 240);
            // The saved pixels must equal the picture's Rgb byte for byte.
            QVERIFY(pixels
                == QByteArray(
                    reinterpret_cast<const char*>(picture.Rgb.data()), qsizetype(picture.Rgb.size())));
        }
    }

    void snapshotNeedsAFolder()
    {
        auto preview = MakePreview(nullptr);
        // Nothing loaded: nothing happens.
        QVERIFY(preview->ButtonSnapshotClick().isEmpty());
        QVERIFY(FrontEnd.Messages.isEmpty());

        preview->ButtonPlayClick(0);
        Options.OutputFolder.clear();
        // An empty folder gives kMsgSelectFolder and a missing one gives FolderMissingMessage.
        // Each case opens the folder dialog once, and the folder is not created.
        QVERIFY(preview->ButtonSnapshotClick().isEmpty());
        const QString missing = Dir.filePath("gone");
        Options.OutputFolder = missing;
        QVERIFY(preview->ButtonSnapshotClick().isEmpty());
        QCOMPARE(FrontEnd.Messages, (QStringList {kMsgSelectFolder, FolderMissingMessage(missing)}));
        QCOMPARE(FrontEnd.FolderDialogs, 2);
        QVERIFY(!QFile::exists(missing));
    }
};

QTEST_GUILESS_MAIN(TPreviewControllerTest)
#include "preview_controller.moc"
