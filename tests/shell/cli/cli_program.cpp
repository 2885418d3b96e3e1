// trevalux-cli as a user runs it: usage errors, the format listing, a mixed
// batch with a file that is no media, choices that reach the output, JSON
// results, an input in the output folder with --overwrite, Ctrl-C, two
// programs writing same-named outputs into one folder at once, and batches
// split into shards, killed and resumed.
#include <algorithm>
#include <csignal>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "../shell_test_support.h"

using namespace trevalux;
using namespace trevalux::shelltest;

namespace {

// Result of one run of the program. ExitCode stays -1 when the run timed out or did not exit
// normally, which no expected status matches.
struct TOutcome {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

QString Program()
{
    // The program is expected one folder above the shared test folder.
    return QDir(CommonFolder() + "/..").absoluteFilePath("trevalux-cli");
}

// Runs the program to completion. AInput goes to standard input, which is then closed so that a
// program reading a list from "-" sees its end even when nothing is sent.
TOutcome Run(
    const QStringList& AArguments, const QString& AWorkingDir = QString(), const QByteArray& AInput = {})
{
    QProcess process;
    if (!AWorkingDir.isEmpty())
        process.setWorkingDirectory(AWorkingDir);
    process.start(Program(), AArguments);
    process.write(AInput);
    process.closeWriteChannel();
    TOutcome outcome;
    // Waits five minutes at most. On a timeout or crash the returned outcome keeps empty outputs
    // and ExitCode -1, and the process object ends the child when it goes out of scope.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.ExitCode = process.exitCode();
    outcome.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

// Parses one JSON object per non-empty output line. A line that is not a valid JSON object gives
// an empty object, so field checks on it fail rather than being skipped.
QList<QJsonObject> JsonLines(const QString& AText)
{
    QList<QJsonObject> objects;
    for (const QString& line : AText.split('\n', Qt::SkipEmptyParts))
        objects.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return objects;
}

// Generates a clip of ASeconds with pictures of AWidth x AHeight.
bool GenerateSized(const QString& APath, double ASeconds, int AWidth, int AHeight)
{
    // Starts from the small test clip and changes only the picture size.
    testmedia::MediaSpec spec = SmallClip(ASeconds);
    spec.video.width = AWidth;
    spec.video.height = AHeight;
    return Generate(spec, APath);
}

// The files of AFolder, hidden ones too, by name.
QStringList FilesIn(const QString& AFolder)
{
    // Hidden files are listed because an output in progress is a hidden file beginning with a dot.
    // Name order keeps comparisons with fixed lists stable.
    return QDir(AFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

bool AnyStartsWith(const QStringList& ANames, const QString& APrefix)
{
    // Used to wait until a conversion has begun, by spotting the hidden partial file it creates.
    return std::any_of(
        ANames.begin(), ANames.end(), [&APrefix](const QString& AName) { return AName.startsWith(APrefix); });
}

} // namespace

class TCliProgramTest : public QObject {
    Q_OBJECT

private:
    // Holds the inputs shared by all tests for the life of the test object.
    QTemporaryDir Media;
    QString Clip; // 2 s, 320x240, stereo
    // A text file with an .avi name, which every conversion attempt reports as Fail.
    QString NotMedia;

private slots:
    void initTestCase()
    {
        // Fails at once if the engine's libraries cannot be bound or the program is not built,
        // naming its path, rather than failing later in every test.
        TFFmpegEngine engine;
        QVERIFY(BindLibraries(engine));
        QVERIFY2(QFileInfo(Program()).isExecutable(), qPrintable(Program()));
        Clip = Media.filePath("clip.avi");
        QVERIFY(Generate(SmallClip(2.0), Clip));
        NotMedia = Media.filePath("readme.avi");
        QVERIFY(WriteText(NotMedia, "no pictures in here\n"));
    }

    void UsageErrors_data()
    {
        // Each row holds arguments and a fragment of the expected message. Format numbers run from
        // 1 to 20, so 21 names nothing, and a lower-case iphone text matches no format.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no file") << QStringList {} << "no input file given";
        QTest::newRow("unknown option") << QStringList {"--speed", "2", "x.avi"} << "Unknown option 'speed'";
        QTest::newRow("format number")
            << QStringList {"--format", "21", "x.avi"} << "--format \"21\" names none of the 20 formats";
        QTest::newRow("format text") << QStringList {"--format", "iphone (*.mp4)", "x.avi"}
                                     << "names none of the 20 formats";
        QTest::newRow("size not offered")
            << QStringList {"--format", "3GP - Mobile Video Format (*.3gp)", "--size", "640x480", "x.avi"}
            << "its sizes are: \"128 x 96 (SQCIF)\", \"160 x 120 (QVGA)\", \"176 x 144 (QCIF)\"";
        // Without --format the default profile applies, and its frame rate list has only Auto, so
        // 12 is rejected with the list of what is offered.
        QTest::newRow("rate not offered")
            << QStringList {"--framerate", "12", "x.avi"} << "its frame rates are: \"Auto\"";
        QTest::newRow("size of an audio format")
            << QStringList {"--format", "9", "--size", "320x240", "x.avi"} << "which has no video";
        QTest::newRow("volume") << QStringList {"--volume", "11", "x.avi"} << "--volume takes";
        QTest::newRow("quality") << QStringList {"--audio-quality", "Best", "x.avi"}
                                 << "--audio-quality takes";
        QTest::newRow("option pair") << QStringList {"--output-option", "vcodec", "x.avi"} << "NAME=VALUE";
        QTest::newRow("codec not offered")
            << QStringList {"--video-codec", "H264", "x.avi"} << "its video codecs are: \"MPEG4\"";
        QTest::newRow("video codec of an audio format")
            << QStringList {"--format", "9", "--video-codec", "MPEG4", "x.avi"} << "which has no video";
        QTest::newRow("bit rate not offered") << QStringList {"--format", "MP3 - Mpeg Layer3 Audio (*.mp3)",
            "--audio-bitrate", "100", "x.avi"} << "its audio bit rates are: \"32 Kbps\", \"40 Kbps\"";
        QTest::newRow("sample rate not offered")
            << QStringList {"--sample-rate", "11025", "x.avi"} << "its sample rates are: \"8000 Hz\"";
        // Shards are numbered from 0, so the last of four is 3/4 and 4/4 is out of range.
        QTest::newRow("shard") << QStringList {"--shard", "4/4", "x.avi"} << "--shard takes K/N";
        QTest::newRow("threads below 0") << QStringList {"--threads", "-1", "x.avi"} << "--threads takes 0";
        QTest::newRow("threads not a number")
            << QStringList {"--threads", "all", "x.avi"} << "--threads takes";
        QTest::newRow("no jobs") << QStringList {"--jobs", "0", "x.avi"} << "--jobs takes a count";
        // The job count is capped at twice the processor cores, which 100000 exceeds.
        QTest::newRow("too many jobs")
            << QStringList {"--jobs", "100000", "x.avi"} << "twice the processor cores";
        QTest::newRow("null without a list") << QStringList {"--null", "x.avi"} << "--null applies";
        QTest::newRow("list missing")
            << QStringList {"--files-from", "no-list.txt"} << "cannot read the list no-list.txt";
        // With --skip-existing, two inputs whose names differ only in folder and extension would
        // compete for one output name, so the run is refused.
        QTest::newRow("skip-existing with two names alike") << QStringList {"--skip-existing", "a/clip.avi",
            "b/clip.mov", "--shard", "0/2"} << "two are named \"clip\"";
    }
    void UsageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // Every usage error must stop with status 2, a message on standard error and nothing on
        // standard output.
        const TOutcome outcome = Run(arguments, Media.path());
        QCOMPARE(outcome.ExitCode, 2);
        QVERIFY2(outcome.Err.contains(message), qPrintable(outcome.Err));
        QVERIFY(outcome.Out.isEmpty());
    }

    void MissingOutputFolder()
    {
        // A missing output folder is a usage error too and ends with status 2.
        const TOutcome outcome = Run({"--output-folder", Media.filePath("nowhere"), Clip});
        QCOMPARE(outcome.ExitCode, 2);
        QVERIFY2(outcome.Err.contains("does not exist or has been deleted!"), qPrintable(outcome.Err));
    }

    void ListFormats()
    {
        TOutcome outcome = Run({"--list-formats"});
        QCOMPARE(outcome.ExitCode, 0);
        // Numbers are right-aligned to two places, and separator entries of the format list are
        // not shown.
        QVERIFY(outcome.Out.contains(" 1. iPhone (*.mp4)"));
        QVERIFY(outcome.Out.contains("20. WMV - Windows Media Video (*.wmv)"));
        QVERIFY(!outcome.Out.contains("-----"));
        outcome = Run({"--list-formats", "--json"});
        QCOMPARE(outcome.ExitCode, 0);
        const QList<QJsonObject> formats = JsonLines(outcome.Out);
        // The JSON listing has one line per format. Index 7 is format 8, MP3, and index 11 is 3GP.
        QCOMPARE(formats.size(), 20);
        QCOMPARE(formats[7]["format"].toString(), QStringLiteral("MP3 - Mpeg Layer3 Audio (*.mp3)"));
        QCOMPARE(formats[7]["video"].toBool(), false);
        QCOMPARE(formats[11]["size"].toString(), QStringLiteral("176 x 144 (QCIF)"));
        // Every list with its entries and default.
        QCOMPARE(formats[11]["audioBitrate"].toString(), QStringLiteral("7400 bps"));
        QVERIFY(formats[11]["audioBitrates"].toArray().contains(QStringLiteral("12200 bps")));
        QCOMPARE(formats[11]["videoCodecs"].toArray().size(), 3);
        // Entries appear as the lists hold them, the double blank of "8000  bps" included. An
        // audio format has no videoCodecs key at all.
        QCOMPARE(formats[11]["sampleRates"].toArray().first().toString(), QStringLiteral("8000  bps"));
        QVERIFY(formats[7]["audioCodecs"].toArray().contains(QStringLiteral("mp3")));
        QVERIFY(!formats[7].contains("videoCodecs"));
    }

    // Each list's entry reaches the output; an explicit bit rate wins over a
    // quality step. Entries are named exactly or by their leading number.
    void ListChoicesReachTheOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("videoCodec"); // empty: no video
        QTest::addColumn<QString>("audioCodec");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("audioBitrate"); // 0: the container states none
        // Codec names match without regard to letter case (h264, MP3). Rates match exactly or by
        // their leading number, and the explicit 96 beats Highest. The expected codecs are those
        // the probe reports, such as aac, not encoder names.
        QTest::newRow("MP4") << QStringList {"--format", "MP4 - MPEG4 Video (*.mp4)", "--video-codec", "h264",
            "--audio-quality", "Highest", "--audio-bitrate", "96", "--sample-rate", "22050 Hz"}
                             << "clip.mp4"
                             << "h264"
                             << "aac" << 22050 << 96000;
        QTest::newRow("AVI") << QStringList {"--format", "AVI - Audio Video Interleave (*.avi)",
            "--audio-codec", "MP3", "--audio-bitrate", "64 Kbps", "--sample-rate", "32000"}
                             << "clip.avi"
                             << "mpeg4"
                             << "mp3" << 32000 << 64000;
        QTest::newRow("MPEG-2") << QStringList {"--format", "MPEG-2 Movie (*.mpg)", "--audio-codec", "ac3",
            "--audio-bitrate", "224"}
                                << "clip.mpg"
                                << "mpeg2video"
                                << "ac3" << 44100 << 224000;
        // 3GP expects 0 for the audio bit rate because its container states none, so the rate
        // check is skipped.
        QTest::newRow("3GP") << QStringList {"--format", "3GP - Mobile Video Format (*.3gp)", "--video-codec",
            "H263", "--sample-rate", "8000"}
                             << "clip.3gp"
                             << "h263"
                             << "amr_nb" << 8000 << 0;
        QTest::newRow("MP3") << QStringList {"--format", "MP3 - Mpeg Layer3 Audio (*.mp3)", "--audio-bitrate",
            "96", "--sample-rate", "22050"}
                             << "clip.mp3"
                             << ""
                             << "mp3" << 22050 << 96000;
    }
    void ListChoicesReachTheOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        QFETCH(QString, videoCodec);
        QFETCH(QString, audioCodec);
        QFETCH(int, sampleRate);
        QFETCH(int, audioBitrate);
        QTemporaryDir out;
        // The output folder and the clip are added after the row's options. The output keeps the
        // input's base name with the format's extension.
        const TOutcome outcome = Run(arguments << "--output-folder" << out.path() << Clip);
        QVERIFY2(outcome.ExitCode == 0, qPrintable(outcome.Out + outcome.Err));
        const testmedia::MediaInfo info = testmedia::Probe(out.filePath(output).toStdString());
        QVERIFY2(info.ok, info.error.c_str());
        QCOMPARE(info.Video() ? QString::fromStdString(info.Video()->codec) : QString(), videoCodec);
        QVERIFY(info.Audio());
        QCOMPARE(QString::fromStdString(info.Audio()->codec), audioCodec);
        QCOMPARE(info.Audio()->sample_rate, sampleRate);
        // A bit rate may miss the request by a tenth: 96000 allows 86400 to 105600.
        if (audioBitrate > 0)
            QVERIFY2(qAbs(info.Audio()->bit_rate - audioBitrate) <= audioBitrate / 10,
                QByteArray::number(qint64(info.Audio()->bit_rate)));
    }

    // --video-bitrate wins over --video-quality: a picture large enough
    // for the rate to matter, at the quality's highest rate and at an
    // explicit low one.
    void ExplicitVideoBitrateWins()
    {
        QTemporaryDir out;
        const QString large = out.filePath("large.avi");
        QVERIFY(GenerateSized(large, 2.0, 720, 576));
        const QStringList common {"--format", "MP4 - MPEG4 Video (*.mp4)", "--video-quality", "Highest",
            "--output-folder", out.path(), large};
        QCOMPARE(Run(common).ExitCode, 0);
        // The second run writes into the same folder, so its output is large-1.mp4. At an explicit
        // 192 Kbps, it must be under 85% of the size of the Highest output.
        QCOMPARE(Run(QStringList {"--video-bitrate", "192"} + common).ExitCode, 0);
        const qint64 highest = QFileInfo(out.filePath("large.mp4")).size();
        const qint64 explicit_low = QFileInfo(out.filePath("large-1.mp4")).size();
        QVERIFY2(explicit_low < highest * 85 / 100,
            QByteArray::number(highest) + " " + QByteArray::number(explicit_low));
    }

    // A batch with one file that is no media: the rest is converted, that
    // one is reported "Fail" with the engine's reason, and the exit status
    // says so.
    void MixedBatch()
    {
        QTemporaryDir out;
        // The clip is given twice, so its second copy takes clip-1.mp4. The failing file's reason
        // follows on the next line, indented seven blanks and starting with its path.
        const TOutcome outcome = Run({"--output-folder", out.path(), Clip, NotMedia, Clip});
        QCOMPARE(outcome.ExitCode, 1);
        QVERIFY2(outcome.Out.contains("Done   " + Clip + " -> " + out.filePath("clip.mp4")),
            qPrintable(outcome.Out));
        QVERIFY(outcome.Out.contains("Done   " + Clip + " -> " + out.filePath("clip-1.mp4")));
        QVERIFY(outcome.Out.contains("Fail   " + NotMedia + "\n       " + NotMedia + ": "));
        QVERIFY(outcome.Out.contains("3 file(s): 2 Done, 1 Fail, 0 Abort"));
        // A failed conversion leaves no file under its output name.
        QVERIFY(!QFileInfo::exists(out.filePath("readme.mp4")));
        // Standard error is no terminal here: no progress line is drawn.
        QVERIFY2(!outcome.Err.contains('\r') && !outcome.Err.contains('%'), qPrintable(outcome.Err));

        // The same as JSON, quietly: one object per file; the reason also
        // goes to standard error.
        const TOutcome json = Run({"--json", "-q", "--output-folder", out.path(), NotMedia, Clip});
        // The earlier run left clip.mp4 and clip-1.mp4, so this clip becomes clip-2.mp4. The
        // failing row has a null output and comes first, in input order.
        QCOMPARE(json.ExitCode, 1);
        const QList<QJsonObject> rows = JsonLines(json.Out);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["result"].toString(), QStringLiteral("Fail"));
        QVERIFY(rows[0]["reason"].toString().startsWith(NotMedia + ": "));
        QVERIFY(rows[0]["output"].isNull());
        QCOMPARE(rows[1]["result"].toString(), QStringLiteral("Done"));
        QCOMPARE(rows[1]["output"].toString(), out.filePath("clip-2.mp4"));
        QCOMPARE(rows[1]["videoSize"].toString(), QStringLiteral("320x240"));
        QCOMPARE(rows[1]["duration"].toString(), QStringLiteral("00:00:02"));
        QVERIFY(rows[1]["frames"].toInt() > 0);
        QVERIFY(json.Err.contains(NotMedia + ": Fail"));
    }

    // Two files at once (--jobs 2), the two named clip.avi side by side: each
    // gets its own output and its own result line; a file that is no media
    // fails beside them. --threads 1 and 0 both convert; 1 keeps the outputs
    // of one thread, byte for byte the same on every run.
    void JobsAndThreads()
    {
        QTemporaryDir other;
        const QString twin = other.filePath("clip.avi");
        // A second input with the same name in another folder, so that both compete for clip.mp4.
        QVERIFY(QFile::copy(Clip, twin));
        for (const char* threads : {"0", "1"}) {
            QTemporaryDir out;
            const TOutcome outcome = Run({"--jobs", "2", "--threads", threads, "--json", "--output-folder",
                out.path(), Clip, NotMedia, twin});
            QCOMPARE(outcome.ExitCode, 1);
            const QList<QJsonObject> rows = JsonLines(outcome.Out);
            QCOMPARE(rows.size(), 3);
            // With two jobs the rows can arrive in any order, so they are keyed by input. The
            // output names are compared as a set, since either clip may get clip.mp4.
            QMap<QString, QJsonObject> by_input;
            for (const QJsonObject& row : rows)
                by_input.insert(row["input"].toString(), row);
            QCOMPARE(by_input[Clip]["result"].toString(), QStringLiteral("Done"));
            QCOMPARE(by_input[twin]["result"].toString(), QStringLiteral("Done"));
            QCOMPARE(by_input[NotMedia]["result"].toString(), QStringLiteral("Fail"));
            const QString first = by_input[Clip]["output"].toString();
            const QString second = by_input[twin]["output"].toString();
            QVERIFY(first != second);
            QCOMPARE(QSet<QString>({first, second}),
                QSet<QString>({out.filePath("clip.mp4"), out.filePath("clip-1.mp4")}));
            // Exactly two files remain: no hidden partial file and nothing for the failed input.
            QCOMPARE(FilesIn(out.path()), (QStringList {"clip-1.mp4", "clip.mp4"}));
            for (const QString& file : {first, second}) {
                const testmedia::MediaInfo info = testmedia::Probe(file.toStdString());
                QVERIFY2(info.ok, info.error.c_str());
                QVERIFY(info.Video() && info.Audio());
            }
        }
        // One thread per conversion, one at a time: the same bytes twice.
        QTemporaryDir a;
        QTemporaryDir b;
        // The second run adds --jobs 2 around a single input. Equal bytes show that one-thread
        // output here depends neither on the jobs setting nor on the run.
        QCOMPARE(Run({"--threads", "1", "-q", "--output-folder", a.path(), Clip}).ExitCode, 0);
        QCOMPARE(Run({"--threads", "1", "--jobs", "2", "-q", "--output-folder", b.path(), Clip}).ExitCode, 0);
        QFile first(a.filePath("clip.mp4"));
        QFile second(b.filePath("clip.mp4"));
        QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
        QVERIFY(first.readAll() == second.readAll());

        const QString help = Run({"--help"}).Out;
        QVERIFY(help.contains("--threads N"));
        QVERIFY(help.contains("--jobs N"));
    }

    // Choices reach the output; the default folder is the current one.
    void ChoicesReachTheOutput()
    {
        QTemporaryDir out;
        // No --output-folder is given, so the output lands in the working directory, out.path().
        // Format 17 writes clip.mp4.
        const TOutcome outcome
            = Run({"--format", "17", "--size", "176x144", "--framerate", "15", "--channels", "mono",
                      "--audio-quality", "lowest", "--aspect", "16:9", Clip},
                out.path());
        QCOMPARE(outcome.ExitCode, 0);
        const testmedia::MediaInfo info = testmedia::Probe(out.filePath("clip.mp4").toStdString());
        QVERIFY2(info.ok, info.error.c_str());
        QVERIFY(info.Video() && info.Audio());
        QCOMPARE(info.Video()->width, 176);
        QCOMPARE(info.Video()->height, 144);
        QCOMPARE(info.Video()->avg_frame_rate.Value(), 15.0);
        // The displayed shape is width times sample aspect over height. For 16:9 on 176x144 the
        // sample aspect must be about 1.4545, since 176 × 1.4545 / 144 ≈ 1.778.
        const double shape = 176 * info.Video()->sample_aspect.Value() / 144;
        QVERIFY2(qAbs(shape - 16.0 / 9.0) < 0.01, QByteArray::number(shape));
        QCOMPARE(info.Audio()->channels, 1);
        QVERIFY(qAbs(info.declared_duration - 2.0) < 0.2);
    }

    // A phone clip comes out upright in the shape players show; with
    // "autorotate=0" as stored, in the stored shape (not squeezed into the
    // upright one).
    void TurnedClipsKeepTheirShape()
    {
        QTemporaryDir out;
        testmedia::MediaSpec phone = SmallClip(0.5);
        phone.has_audio = false;
        phone.video.width = 320;
        phone.video.height = 176;
        // A 320x176 picture stored with a 90 degree rotation, without sound.
        phone.video.rotation = 90;
        const QString clip = out.filePath("phone.mp4");
        QVERIFY(Generate(phone, clip));
        const struct {
            QStringList Options;
            int Width, Height;
        } cases[] = {{{}, 176, 320}, {{"--input-option", "autorotate=0"}, 320, 176}};
        // By default the output is turned upright to 176x320, and with autorotate=0 it keeps the
        // stored 320x176. Either way the rotation is 0 and the sample aspect must be about 1, so
        // the shape equals width over height.
        for (const auto& c : cases) {
            QTemporaryDir dir;
            const TOutcome outcome = Run(QStringList {"--format", "MP4 - MPEG4 Video (*.mp4)", "--size",
                                             "Original Video Size", "--output-folder", dir.path()}
                + c.Options + QStringList {clip});
            QCOMPARE(outcome.ExitCode, 0);
            const testmedia::MediaInfo info = testmedia::Probe(dir.filePath("phone.mp4").toStdString());
            QVERIFY2(info.ok && info.Video(), info.error.c_str());
            QCOMPARE(info.Video()->width, c.Width);
            QCOMPARE(info.Video()->height, c.Height);
            QCOMPARE(info.Video()->rotation, 0);
            const double shape = c.Width * info.Video()->sample_aspect.Value() / c.Height;
            QVERIFY2(qAbs(shape - double(c.Width) / c.Height) < 0.01, QByteArray::number(shape));
        }
        QVERIFY(Run({"--help"}).Out.contains("--input-option autorotate=0"));
    }

    // --overwrite with the input in the output folder under the output's
    // name: the input stays as it was and the result says why the output
    // has another name.
    void InputInTheOutputFolder()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath("movie.mp4");
        QVERIFY(Generate(SmallClip(1.0), input));
        QFile file(input);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        file.close();
        // Run in the input's folder with the default output folder, the output name would be
        // movie.mp4, the input itself. Even with --overwrite the input must not be replaced.
        const TOutcome outcome
            = Run({"--format", "MP4 - MPEG4 Video (*.mp4)", "--overwrite", "movie.mp4"}, dir.path());
        QCOMPARE(outcome.ExitCode, 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The SHA-256 hash taken before the run must be unchanged.
        QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before);
        QVERIFY2(outcome.Out.contains("-> " + dir.filePath("movie-1.mp4")), qPrintable(outcome.Out));
        QVERIFY(outcome.Out.contains("note: not overwritten: movie.mp4 is an input of the list"));
    }

    // Ctrl-C stops the run as Stop does: the row being converted ends
    // "Abort", the rest is not converted, the exit status is 1.
    void InterruptAborts()
    {
        QTemporaryDir out;
        const QString longer = Media.filePath("longer.avi");
        // The clip lasts 120 seconds, so the conversion is still running when the signal arrives.
        QVERIFY(GenerateSized(longer, 120.0, 160, 120));
        QProcess process;
        process.start(Program(), {"--json", "--output-folder", out.path(), longer, Clip});
        QVERIFY(process.waitForStarted());
        // The hidden output appears once the row runs; the handler is in
        // place then.
        QTRY_VERIFY_WITH_TIMEOUT(AnyStartsWith(FilesIn(out.path()), ".longer."), 60000);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        // SIGINT is what Ctrl-C sends. The program must still exit normally, with status 1, rather
        // than die from the signal.
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QList<QJsonObject> rows = JsonLines(QString::fromLocal8Bit(process.readAllStandardOutput()));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["result"].toString(), QStringLiteral("Abort"));
        // The clip after it is still reported, with a null result, since it was never converted.
        QVERIFY(rows[1]["result"].isNull());
        // The partial output is kept under its name.
        QCOMPARE(FilesIn(out.path()), QStringList {"longer.mp4"});
        // Only longer.mp4 remains: the partial output leaves its hidden name for the output name,
        // and clip.mp4 is never written.
        QCOMPARE(rows[0]["output"].toString(), out.filePath("longer.mp4"));
    }

    // Two programs at once, same-named inputs, one output folder: both
    // choose "clip.mp4" while it is free, and the one that ends second
    // takes "clip-1.mp4" instead of replacing the other's.
    void TwoProgramsOneFolder()
    {
        QTemporaryDir in;
        QTemporaryDir out;
        QVERIFY(QDir(in.path()).mkdir("a") && QDir(in.path()).mkdir("b"));
        QVERIFY(QFile::copy(Clip, in.filePath("a/clip.avi")));
        QVERIFY(QFile::copy(Clip, in.filePath("b/clip.avi")));
        QProcess first;
        QProcess second;
        // Both processes start before either is waited on, so they run at once and both can find
        // clip.mp4 free.
        first.start(Program(), {"--json", "--output-folder", out.path(), in.filePath("a/clip.avi")});
        second.start(Program(), {"--json", "--output-folder", out.path(), in.filePath("b/clip.avi")});
        QVERIFY(first.waitForFinished(300000) && second.waitForFinished(300000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(FilesIn(out.path()), (QStringList {"clip-1.mp4", "clip.mp4"}));
        const QString a
            = JsonLines(QString::fromLocal8Bit(first.readAllStandardOutput()))[0]["output"].toString();
        const QString b
            = JsonLines(QString::fromLocal8Bit(second.readAllStandardOutput()))[0]["output"].toString();
        QCOMPARE(QStringList({a, b}).size(), 2);
        QVERIFY(a != b);
        // Each output keeps the clip's full 2 seconds, so neither program replaced or damaged the
        // other's file.
        for (const QString& output : {a, b}) {
            const testmedia::MediaInfo info = testmedia::Probe(output.toStdString());
            QVERIFY2(info.ok && qAbs(info.declared_duration - 2.0) < 0.2, qPrintable(output));
        }
    }

    // A list read from standard input, NUL-separated, split over three
    // workers: every file is converted exactly once; run again with
    // --skip-existing, every file is "Skipped" and the status is 0.
    void ShardedBatch()
    {
        QTemporaryDir in;
        QTemporaryDir out;
        QByteArray list;
        QStringList inputs;
        // Six copies with a blank in their names. The list holds the names relative to in.path(),
        // the working directory, each ended by a NUL byte.
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("take %1.avi").arg(i);
            QVERIFY(QFile::copy(Clip, in.filePath(name)));
            list += QFile::encodeName(name) + '\0';
            inputs.append(in.filePath(name));
        }
        QStringList converted;
        for (const bool again : {false, true}) {
            for (int k = 0; k < 3; ++k) {
                // Shards 0/3 to 2/3 each read the same list from standard input. In the first pass
                // every row is Done, and in the second, with every output present, every row is
                // Skipped.
                const TOutcome outcome
                    = Run({"--files-from", "-", "--null", "--shard", QStringLiteral("%1/3").arg(k),
                              "--skip-existing", "--json", "--output-folder", out.path()},
                        in.path(), list);
                QVERIFY2(outcome.ExitCode == 0, qPrintable(outcome.Out + outcome.Err));
                for (const QJsonObject& row : JsonLines(outcome.Out)) {
                    QCOMPARE(row["skipped"].toBool(), again);
                    QCOMPARE(
                        row["result"].toString(), again ? QStringLiteral("Skipped") : QStringLiteral("Done"));
                    const QFileInfo output(row["output"].toString());
                    // In both passes outputBytes must match the size of the file on disk.
                    QCOMPARE(row["outputBytes"].toInteger(), output.size());
                    if (!again) {
                        QVERIFY(row["seconds"].toDouble() > 0);
                        QVERIFY(row["reason"].isNull());
                        converted.append(row["input"].toString());
                    }
                }
            }
        }
        converted.sort();
        // The inputs were built in sorted order, so the sorted converted list equalling them shows
        // each file was converted by exactly one shard. Six files remain, with no hidden
        // leftovers.
        QCOMPARE(converted, inputs);
        QCOMPARE(FilesIn(out.path()).size(), 6);
    }

    // A worker killed in the middle of a file leaves no file under an output
    // name; run again with --skip-existing, only that file is converted.
    void KilledWorkerResumes()
    {
        QTemporaryDir out;
        const QString longer = Media.filePath("killed.avi");
        QVERIFY(GenerateSized(longer, 30.0, 160, 120));
        const QStringList arguments {
            "--skip-existing", "--json", "--output-folder", out.path(), Clip, longer};
        QProcess process;
        process.start(Program(), arguments);
        // The clip comes first in the arguments. The hidden .killed. file shows that the longer
        // file's conversion has begun.
        QTRY_VERIFY_WITH_TIMEOUT(AnyStartsWith(FilesIn(out.path()), ".killed."), 120000);
        // QProcess::kill sends SIGKILL on Unix, so no handler runs. The partial output must stay
        // hidden, and no killed.mp4 may appear.
        process.kill();
        QVERIFY(process.waitForFinished(60000));
        QStringList left = FilesIn(out.path());
        QVERIFY2(left.contains("clip.mp4") && !left.contains("killed.mp4"), qPrintable(left.join(", ")));

        // The same arguments run again. clip.mp4 exists and is skipped, while killed.mp4 does not,
        // so only that file is converted, in full.
        const TOutcome again = Run(arguments);
        QCOMPARE(again.ExitCode, 0);
        const QList<QJsonObject> rows = JsonLines(again.Out);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["result"].toString(), QStringLiteral("Skipped"));
        QCOMPARE(rows[1]["result"].toString(), QStringLiteral("Done"));
        const testmedia::MediaInfo info = testmedia::Probe(out.filePath("killed.mp4").toStdString());
        QVERIFY2(info.ok && qAbs(info.declared_duration - 30.0) < 0.5, info.error.c_str());
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TCliProgramTest)
#include "cli_program.moc"
