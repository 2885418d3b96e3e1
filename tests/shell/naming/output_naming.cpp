// Output file names: the unique-name rule, the overwrite rule, the guard
// that keeps an output from ever replacing a file the list still has to read,
// and the hidden file an output is written to until it gets its name.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <system_error>

#include "shell/output_naming.h"

#include "../shell_test_support.h"

using namespace trevalux;
using namespace trevalux::shelltest;

class TOutputNamingTest : public QObject {
    Q_OBJECT

private:
    static bool Touch(const QString& APath) { return WriteText(APath, "x"); }

private slots:
    void UniqueNames()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath("clip");
        QCOMPARE(UniqueFileName(dir.filePath("clip.avi"), ".mp4"), base + ".mp4");
        QVERIFY(Touch(base + ".mp4"));
        QCOMPARE(UniqueFileName(dir.filePath("clip.avi"), ".mp4"), base + "-1.mp4");
        QVERIFY(Touch(base + "-1.mp4"));
        QCOMPARE(UniqueFileName(dir.filePath("clip.avi"), ".mp4"), base + "-2.mp4");
        // A folder or a link that points nowhere takes the name as well.
        QVERIFY(QDir(dir.path()).mkdir("clip-2.mp4"));
        QVERIFY(QFile::link(dir.filePath("nowhere"), base + "-3.mp4"));
        QCOMPARE(UniqueFileName(base + ".mov", ".mp4"), base + "-4.mp4");
        // Only the file name's extension goes; a dot in a folder stays.
        QVERIFY(QDir(dir.path()).mkdir("v1.0"));
        QCOMPARE(UniqueFileName(dir.filePath("v1.0/take"), ".mp3"), dir.filePath("v1.0/take.mp3"));
    }

    void OverwriteRule()
    {
        QTemporaryDir in;
        QTemporaryDir out;
        const QString source = in.filePath("clip.avi");
        QVERIFY(Touch(source));
        QVERIFY(Touch(out.filePath("clip.mp4")));
        const QStringList inputs {source};

        TOutputName name = OutputFileName(source, out.path(), ".mp4", false, inputs);
        QCOMPARE(name.Path, out.filePath("clip-1.mp4"));
        QVERIFY(!name.AvoidedInput);

        name = OutputFileName(source, out.path() + "/", ".mp4", true, inputs);
        QCOMPARE(name.Path, out.filePath("clip.mp4")); // an ordinary file is replaced
        QVERIFY(!name.AvoidedInput);
        QVERIFY(InputSparedNote(name).isEmpty());
    }

    // With overwriting on, a name that is an input of the list (this row's,
    // a later row's, through a link) gets the unique name instead.
    void InputsAreNeverOutputs()
    {
        QTemporaryDir dir;
        const QString same_row = dir.filePath("same.mp4"); // converted to .mp4 in its own folder
        const QString clip_avi = dir.filePath("clip.avi");
        const QString clip_mp4 = dir.filePath("clip.mp4"); // waits further down the list
        QVERIFY(Touch(same_row));
        QVERIFY(Touch(clip_avi));
        QVERIFY(Touch(clip_mp4));
        const QStringList inputs {same_row, clip_avi, clip_mp4};

        TOutputName name = OutputFileName(same_row, dir.path(), ".mp4", true, inputs);
        QCOMPARE(name.Path, dir.filePath("same-1.mp4"));
        QVERIFY(name.AvoidedInput);
        QCOMPARE(InputSparedNote(name),
            QStringLiteral("not overwritten: same.mp4 is an input of the list; written to same-1.mp4"));

        name = OutputFileName(clip_avi, dir.path(), ".mp4", true, inputs);
        QCOMPARE(name.Path, dir.filePath("clip-1.mp4"));
        QVERIFY(name.AvoidedInput);

        // The input is reached through a link to its folder, and through a
        // hard link of it that has the output's name.
        QTemporaryDir other;
        const QString linked_folder = other.filePath("media");
        QVERIFY(QFile::link(dir.path(), linked_folder));
        name = OutputFileName(clip_avi, linked_folder, ".mp4", true, {clip_avi, clip_mp4});
        QCOMPARE(name.Path, linked_folder + "/clip-1.mp4");
        QVERIFY(name.AvoidedInput);

        const QString hard = other.filePath("hard.avi");
        QVERIFY(::link(QFile::encodeName(clip_avi).constData(),
                    QFile::encodeName(other.filePath("hard.mp4")).constData())
            == 0);
        name = OutputFileName(hard, other.path(), ".mp4", true, {hard, clip_avi});
        QCOMPARE(name.Path, other.filePath("hard-1.mp4"));
        QVERIFY(name.AvoidedInput);
    }

    // Two inputs of one base name (a/clip.avi, b/clip.mkv) into one folder:
    // with overwriting on, the second must not replace what the first wrote.
    void EarlierOutputsOfTheRunAreKept()
    {
        QTemporaryDir a;
        QTemporaryDir b;
        QTemporaryDir out;
        const QString first = a.filePath("clip.avi");
        const QString second = b.filePath("clip.mkv");
        QVERIFY(Touch(first));
        QVERIFY(Touch(second));
        const QStringList inputs {first, second};

        TOutputName name = OutputFileName(first, out.path(), ".mp4", true, inputs, {});
        QCOMPARE(name.Path, out.filePath("clip.mp4"));
        QVERIFY(Touch(name.Path));
        const QStringList written {name.Path};

        name = OutputFileName(second, out.path(), ".mp4", true, inputs, written);
        QCOMPARE(name.Path, out.filePath("clip-1.mp4"));
        QVERIFY(!name.AvoidedInput);
        QVERIFY(name.AvoidedEarlierOutput);
        QCOMPARE(InputSparedNote(name),
            QStringLiteral(
                "not overwritten: clip.mp4 was written earlier in this run; written to clip-1.mp4"));

        // A file left by an earlier run is still replaced.
        name = OutputFileName(second, out.path(), ".mp4", true, inputs, {});
        QCOMPARE(name.Path, out.filePath("clip.mp4"));
    }

    // Rows converting at the same time: the name another one is writing (not
    // on disk yet) counts as taken, with overwriting on or off, and the
    // unique name skips it as well.
    void NamesOfRunningRowsAreTaken()
    {
        QTemporaryDir out;
        const QString source = "/media/a/clip.avi";
        const QStringList reserved {out.filePath("clip.mp4"), out.filePath("clip-1.mp4")};
        for (const bool overwrite : {false, true}) {
            const TOutputName name = OutputFileName(source, out.path(), ".mp4", overwrite, {}, {}, reserved);
            QCOMPARE(name.Path, out.filePath("clip-2.mp4"));
            QCOMPARE(name.AvoidedRunningOutput, overwrite);
            QVERIFY(name.Avoided() == overwrite);
        }
        QCOMPARE(InputSparedNote(OutputFileName(source, out.path(), ".mp4", true, {}, {}, reserved)),
            QStringLiteral("not overwritten: clip.mp4 is being written by another conversion of this run; "
                           "written to clip-2.mp4"));
        QCOMPARE(OutputFileName(source, out.path(), ".mp4", true, {}, {}, {}).Path, out.filePath("clip.mp4"));
    }

    // The hidden file: created new in the output folder, dot first, with
    // the output's extension, and as any new file of the user (umask).
    void PendingOutputIsHiddenAndNew()
    {
        QTemporaryDir dir;
        const mode_t mask = ::umask(022);
        TPendingOutput pending(dir.filePath("my clip.mp4"));
        ::umask(mask);
        const QFileInfo temp(pending.TempPath());
        QCOMPARE(temp.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QVERIFY2(temp.fileName().startsWith(".my clip.") && temp.fileName().endsWith(".mp4"),
            qPrintable(temp.fileName()));
        QCOMPARE(temp.fileName().size(), QStringLiteral(".my clip.XXXXXX.mp4").size());
        QCOMPARE(temp.size(), 0);
        QCOMPARE(int(temp.permissions() & (QFile::ReadOther | QFile::WriteOther)), int(QFile::ReadOther));
        // Two outputs of one name get two hidden files.
        TPendingOutput other(dir.filePath("my clip.mp4"));
        QVERIFY(other.TempPath() != pending.TempPath());

        bool refused = false;
        try {
            TPendingOutput nowhere(dir.filePath("missing/clip.mp4"));
        } catch (const std::system_error& e) {
            refused = QString::fromUtf8(e.what()).contains("No such file or directory");
        }
        QVERIFY(refused);
    }

    // Where the written file ends up: its name, the next free one when the
    // name was taken meanwhile, the name itself when replacing is allowed;
    // nothing when the writer removed it; removed when never published.
    void PublishingTakesAFreeName()
    {
        QTemporaryDir dir;
        const QString final_path = dir.filePath("clip.mp4");
        const auto written = [&final_path](const QByteArray& AContent) {
            auto pending = std::make_unique<TPendingOutput>(final_path);
            WriteText(pending->TempPath(), AContent);
            return pending;
        };
        const auto content = [](const QString& APath) {
            QFile file(APath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
        };

        auto first = written("first");
        auto second = written("second");
        QCOMPARE(first->Publish(final_path, false), final_path);
        QCOMPARE(second->Publish(final_path, false), dir.filePath("clip-1.mp4"));
        QCOMPARE(content(final_path), QByteArray("first"));
        QCOMPARE(content(dir.filePath("clip-1.mp4")), QByteArray("second"));

        auto third = written("third");
        QCOMPARE(third->Publish(final_path, true), final_path);
        QCOMPARE(content(final_path), QByteArray("third"));

        // Removed by the writer (an output that stayed empty): nothing moves.
        auto empty = written("");
        QVERIFY(QFile::remove(empty->TempPath()));
        QCOMPARE(empty->Publish(final_path, false), QString());

        // Let go without publishing ("Fail"): the hidden file goes.
        QString temp;
        {
            auto failed = written("half");
            temp = failed->TempPath();
        }
        QVERIFY(!QFileInfo::exists(temp));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            (QStringList {"clip-1.mp4", "clip.mp4"}));
    }

    void SameExistingFileNeedsTwoExistingNames()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("a.avi");
        QVERIFY(Touch(file));
        QVERIFY(SameExistingFile(file, dir.path() + "//./a.avi"));
        QVERIFY(!SameExistingFile(file, dir.filePath("b.avi")));
        QVERIFY(!SameExistingFile(dir.filePath("b.avi"), dir.filePath("b.avi")));
    }
};

QTEST_GUILESS_MAIN(TOutputNamingTest)
#include "output_naming.moc"
