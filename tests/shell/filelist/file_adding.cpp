// The adding routine on real files: probed columns, files the probe cannot
// open, the order of rows, and the routine's behaviour without libraries.
#include <QTemporaryDir>
#include <QTest>

#include "engine/trevalux_engine.h"
#include "shell/file_adding.h"
#include "shell/file_list_model.h"

#include "../shell_test_support.h"

using namespace trevalux;
using namespace trevalux::shelltest;

class TFileAddingTest : public QObject {
    Q_OBJECT

private:
    // Every file generated for the slots lives here, and it is removed together with the test
    // object.
    QTemporaryDir Dir;
    // BindLibraries is called on this engine partway through initTestCase, so the first check
    // there still sees the probe with no libraries behind it.
    TFFmpegEngine Engine;
    QString Video; // 640x480, 30000/1001, 2 s, with audio
    QString AudioOnly; // 205 s of tone
    QString NotMedia;
    QString RawVideo; // raw stream without a stated duration
    QString Anamorphic; // 720x576 with 64:45 pixels (PAL 16:9)
    QString Upright; // 640x360 stored, turned 90 degrees by players (a phone held upright)
    QString UpsideDown; // 640x360 stored, turned 180 degrees

private slots:
    // The order matters: the unbound check has to run before BindLibraries, and it only needs a
    // plain text file. The path is passed twice to show that a repeated path adds nothing either.
    void initTestCase()
    {
        // Without the libraries the probe raises "LibAVCodec not loaded.";
        // the routine ends quietly and adds nothing.
        QVERIFY(Dir.isValid());
        NotMedia = Dir.filePath("notes.txt");
        QVERIFY(WriteText(NotMedia, "not a media file\n"));
        TFileListModel list;
        TAVProbe probe;
        // The return value is the number of rows added, and it is 0 here.
        QCOMPARE(AddFilesToList(list, probe, {NotMedia, NotMedia}, "MP4"), 0);
        QCOMPARE(list.Count(), 0);

        QVERIFY(BindLibraries(Engine));
        testmedia::MediaSpec video;
        video.duration = 2.0;
        video.video.codec = "mpeg4";
        video.video.width = 640;
        video.video.height = 480;
        video.video.frame_rate = {30000, 1001};
        video.audio.codec = "aac";
        Video = Dir.filePath("clip.mp4");
        QVERIFY(Generate(video, Video));

        testmedia::MediaSpec audio;
        audio.duration = 205.0;
        audio.has_video = false;
        audio.audio.codec = "mp2";
        audio.audio.sample_rate = 22050;
        audio.audio.channels = 1;
        // The container is set through format, so the file name's two extensions do not choose it.
        AudioOnly = Dir.filePath("tone.mp2.avi");
        audio.format = "avi";
        QVERIFY(Generate(audio, AudioOnly));

        testmedia::MediaSpec raw;
        raw.duration = 1.0;
        raw.has_audio = false;
        raw.video.codec = "mpeg2video";
        RawVideo = Dir.filePath("raw.m2v");
        QVERIFY(Generate(raw, RawVideo));

        testmedia::MediaSpec pal;
        pal.duration = 0.5;
        pal.has_audio = false;
        pal.video.codec = "mpeg4";
        pal.video.width = 720;
        pal.video.height = 576;
        pal.video.sample_aspect = {64, 45};
        Anamorphic = Dir.filePath("pal.avi");
        QVERIFY(Generate(pal, Anamorphic));

        testmedia::MediaSpec phone;
        phone.duration = 0.5;
        phone.has_audio = false;
        phone.video.codec = "mpeg4";
        phone.video.width = 640;
        phone.video.height = 360;
        phone.video.rotation = 90;
        Upright = Dir.filePath("phone.mp4");
        QVERIFY(Generate(phone, Upright));
        // The same spec is reused, so both phone files share size and duration and differ only in
        // rotation.
        phone.video.rotation = 180;
        UpsideDown = Dir.filePath("upside-down.mp4");
        QVERIFY(Generate(phone, UpsideDown));
    }

    void ProbedColumns()
    {
        TFileListModel list;
        TAVProbe probe;
        // Rows are appended in the order of the given paths, so Row(0) to Row(3) match the list.
        QCOMPARE(AddFilesToList(list, probe, {Video, AudioOnly, RawVideo, Anamorphic}, "MP4"), 4);

        const TFileRow& video = list.Row(0);
        QCOMPARE(video.Texts[fcVideoFileName], Video);
        QCOMPARE(video.Texts[fcVideoSize], QStringLiteral("640x480"));
        // 30000/1001 is 29.97002..., which is shown with two decimals.
        QCOMPARE(video.Texts[fcFrameRate], QStringLiteral("29.97"));
        QCOMPARE(video.Texts[fcDuration], QStringLiteral("00:00:02"));
        QCOMPARE(video.Texts[fcOutput], QStringLiteral("MP4"));
        QCOMPARE(video.Texts[fcProgress], QString());
        QCOMPARE(video.Texts[fcFrames], QString());
        QVERIFY(video.Checked);
        // The pixels are square, so the display aspect is 640/480, that is 4/3.
        QVERIFY(qAbs(video.DisplayAspect - 4.0 / 3.0) < 1e-4);

        const TFileRow& audio = list.Row(1);
        // A file with no video stream gets a single space in its size and frame-rate columns, not
        // an empty text, and a DisplayAspect of -1.
        QCOMPARE(audio.Texts[fcVideoSize], QStringLiteral(" "));
        QCOMPARE(audio.Texts[fcFrameRate], QStringLiteral(" "));
        // 205 s is 3 minutes and 25 seconds.
        QCOMPARE(audio.Texts[fcDuration], QStringLiteral("00:03:25"));
        QCOMPARE(audio.DisplayAspect, -1.0);

        // The raw stream states no duration, so the column reads "Unknown".
        QCOMPARE(list.Row(2).Texts[fcDuration], QStringLiteral("Unknown"));

        const TFileRow& pal = list.Row(3);
        QCOMPARE(pal.Texts[fcVideoSize], QStringLiteral("720x576"));
        // 720/576 is 1.25, and 1.25 times 64/45 is 1.7778, which is 16/9.
        QVERIFY(qAbs(pal.DisplayAspect - 16.0 / 9.0) < 1e-3);
    }

    void TurnedPicturesShowTheirSizeAsPlayersDo()
    {
        TFileListModel list;
        TAVProbe probe;
        QCOMPARE(AddFilesToList(list, probe, {Upright, UpsideDown}, "MP4"), 2);
        // A 90-degree turn swaps the stored 640x360 to 360x640 with aspect 9/16, while a
        // 180-degree turn keeps the stored size.
        QCOMPARE(list.Text(0, fcVideoSize), QStringLiteral("360x640"));
        QVERIFY(qAbs(list.Row(0).DisplayAspect - 9.0 / 16.0) < 1e-4);
        QCOMPARE(list.Text(1, fcVideoSize), QStringLiteral("640x360"));
        QVERIFY(qAbs(list.Row(1).DisplayAspect - 16.0 / 9.0) < 1e-4);
    }

    void UnreadableFilesStillGetARow()
    {
        TFileListModel list;
        TAVProbe probe;
        const QString missing = Dir.filePath("missing.avi");
        // The list mixes good files, a text file, a path that does not exist, and Video a second
        // time.
        const QStringList files {Video, AudioOnly, NotMedia, missing, Video};
        QList<int> seen;
        // The callback gets each added row's index in order, and the count of 5 includes the rows
        // that could not be read.
        QCOMPARE(AddFilesToList(list, probe, files, "AVI", [&](int ARow) { seen.append(ARow); }), 5);
        QCOMPARE(seen, (QList<int> {0, 1, 2, 3, 4}));
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(list.Caption(i), files[i]);
            QVERIFY(list.Checked(i));
        }
        // Rows 2 and 3 keep only their file name. Even the Output column stays empty, and Progress
        // reads "Error".
        for (int i : {2, 3}) {
            const TFileRow& row = list.Row(i);
            for (int column : {fcVideoSize, fcFrameRate, fcDuration, fcOutput, fcFrames})
                QCOMPARE(row.Texts[static_cast<size_t>(column)], QString());
            QCOMPARE(row.Texts[fcProgress], QStringLiteral("Error"));
        }
        // The repeated Video path is probed again in full: duplicates are not merged, and the
        // failures before it do not stop the later probes.
        QCOMPARE(list.Text(4, fcVideoSize), QStringLiteral("640x480"));
        // After the run the probe is left with nothing loaded.
        QVERIFY(!probe.Loaded()); // no input stays open
    }
};

QTEST_GUILESS_MAIN(TFileAddingTest)
#include "file_adding.moc"
