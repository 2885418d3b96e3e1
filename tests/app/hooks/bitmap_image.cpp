// The desktop's way to draw on the custom-hook bitmap: a QImage laid over its
// pixels (no copy), painted with QPainter; the drawing reaches the output.
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "engine/trevalux_engine.h"
#include "shell/shell_test_support.h"

using namespace trevalux;

// Runs one real conversion with the custom hook on and checks that paint put on a QImage view of
// the hook's bitmap reaches the encoded file.
class BitmapImageTest : public QObject {
    Q_OBJECT

private slots:
    void PaintingOnTheImageViewReachesTheOutput()
    {
        QTemporaryDir dir;
        TFFmpegEngine engine;
        QVERIFY(shelltest::BindLibraries(engine));
        testmedia::MediaSpec spec = shelltest::SmallClip(0.4);
        spec.has_audio = false;
        spec.video.pattern = testmedia::Pattern::kSolid; // grey, luma 128
        const QString input = dir.filePath("grey.avi");
        QVERIFY(shelltest::Generate(spec, input));

        int pictures = 0;
        bool shared = true;
        // Called once per decoded picture. The QImage wraps the bitmap's own bytes as 24-bit BGR
        // rows of BytesPerLine() bytes, so painting writes straight into the picture the engine
        // encodes.
        engine.OnCustomHook = [&](int32_t, TBitmap* ABitmap, int32_t, int64_t, bool&, bool&) {
            ++pictures;
            QImage view(ABitmap->Bits(), ABitmap->Width(), ABitmap->Height(), ABitmap->BytesPerLine(),
                QImage::Format_BGR888);
            QPainter painter(&view);
            // Paints the top 16 rows white; the probe later reads that band.
            painter.fillRect(0, 0, view.width(), 16, Qt::white);
            painter.end();
            // If painting had detached the image into a copy, its bits would no longer be the
            // bitmap's and this flag would turn false.
            shared = shared && view.constBits() == ABitmap->Bits();
        };
        TInputOptions in;
        TOutputOptions out;
        out.VideoCodec = "mpeg4";
        out.DisableAudio = true;
        out.CustomHook = true;
        // Passes qscale=1, the encoder's finest quantizer, so the band's brightness survives
        // compression closely.
        out.ExtOptions = "qscale=1";
        const QString output = dir.filePath("painted.avi");
        QCOMPARE(engine.AddInput(input.toStdString(), &in), 0);
        QVERIFY(engine.SetOutput(0, output.toStdString(), &out));
        engine.StartTasks(0); // no scheduler: the run ends before this returns

        // One hook call is expected per picture of the 0.4-second clip.
        QCOMPARE(pictures, 10);
        QVERIFY2(shared, "the image is a view of the bitmap, not a copy");
        testmedia::ProbeOptions options;
        options.region = testmedia::Region {0, 0, 0, 16};
        options.region_frame = 5;
        testmedia::MediaInfo info = testmedia::Probe(output.toStdString(), options);
        QVERIFY2(info.ok && info.Video(), info.error.c_str());
        // White in limited-range luma is 235, against 128 for the untouched grey; the tolerance of
        // 4 allows for encoding loss.
        QVERIFY(qAbs(info.Video()->region_yuv[0] - 235) < 4);
    }
};

QTEST_MAIN(BitmapImageTest)
#include "bitmap_image.moc"
