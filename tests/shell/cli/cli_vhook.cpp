// trevalux-cli with the sample frame-hook plug-ins, named as the README
// shows: the time-code box is in the converted pictures, and a plug-in that
// cannot be loaded fails its file with the option's text.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "../shell_test_support.h"

using namespace trevalux;
using namespace trevalux::shelltest;

class TCliVHookTest : public QObject {
    Q_OBJECT

private:
    // Runs trevalux-cli; its standard output, or a failed test.
    static QString Cli(const QStringList& AArguments, int AExpectedExit)
    {
        QProcess process;
        process.start(QDir(CommonFolder() + "/..").absoluteFilePath("trevalux-cli"), AArguments);
        if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit) {
            QTest::qFail("trevalux-cli did not end", __FILE__, __LINE__);
            return {};
        }
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        if (process.exitCode() != AExpectedExit)
            QTest::qFail(
                qPrintable("exit " + QString::number(process.exitCode()) + ": " + out), __FILE__, __LINE__);
        return out;
    }

private slots:
    void TheTimeCodeBoxIsInTheOutput()
    {
        QTemporaryDir dir;
        TFFmpegEngine engine;
        QVERIFY(BindLibraries(engine));
        testmedia::MediaSpec spec = SmallClip(0.4);
        spec.video.pattern = testmedia::Pattern::kSolid; // grey, luma 128
        const QString clip = dir.filePath("clip.avi");
        QVERIFY(Generate(spec, clip));

        const QString out = Cli({"--format", "17", "--output-folder", dir.path(), "--output-option",
                                    "vhook=timecode.so -x 16 -y 16 -s 3", clip},
            0);
        QVERIFY2(out.contains("Done "), qPrintable(out));
        // The box's top padding (6 rows at scale 3) is black; MP4 at 320x240.
        testmedia::ProbeOptions options;
        options.region = testmedia::Region {16, 16, 180, 6};
        options.region_frame = 3;
        const testmedia::MediaInfo info = testmedia::Probe(dir.filePath("clip.mp4").toStdString(), options);
        QVERIFY2(info.ok && info.Video() && !info.Video()->region_yuv.empty(), info.error.c_str());
        QVERIFY2(info.Video()->region_yuv[0] < 40, qPrintable(QString::number(info.Video()->region_yuv[0])));

        const QString failed = Cli({"--format", "17", "--output-folder", dir.path(), "--overwrite",
                                       "--output-option", "vhook=nosuchhook.so", clip},
            1);
        QVERIFY2(failed.contains("Failed to add video hook function: nosuchhook.so"), qPrintable(failed));
    }
};

QTEST_MAIN(TCliVHookTest)
#include "cli_vhook.moc"
