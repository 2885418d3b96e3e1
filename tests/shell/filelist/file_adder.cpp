// Adding files off the UI thread, and what the add-file filter and a drop
// let in: the patterns in any letter case, folders walked in name order,
// rows in the given order however fast each file probes, the guards while
// adding or converting, and cancelling half-way.
#include <sys/stat.h>

#include <thread>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "shell/add_file_filter.h"
#include "shell/session.h"

#include "../shell_test_support.h"

using namespace trevalux;
using namespace trevalux::shelltest;

namespace {

// The name with its letters alternating in case: "clip.aVi", "clip.MpEg".
QString MixedCase(const QString& AName, bool AUpperFirst)
{
    QString result = AName;
    bool upper = AUpperFirst;
    for (QChar& c : result) {
        if (c.isLetter()) {
            c = upper ? c.toUpper() : c.toLower();
            upper = !upper;
        }
    }
    return result;
}

} // namespace

class TFileAdderTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir Dir;
    QString Clip; // a short generated clip the copies are made of
    TRecordingFrontEnd FrontEnd;
    std::unique_ptr<TSession> Session;

    QStringList Copies(const QString& AFolder, int ACount)
    {
        QDir().mkpath(AFolder);
        QStringList files;
        for (int i = 0; i < ACount; ++i) {
            const QString file
                = QDir(AFolder).filePath(QStringLiteral("clip%1.avi").arg(i, 3, 10, QLatin1Char('0')));
            if (!QFile::exists(file) && !QFile::copy(Clip, file))
                return {};
            files.append(file);
        }
        return files;
    }

    TFileAdder& Adder() { return *Session->Adder(); }
    TFileListModel& List() { return Session->FileList(); }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        Clip = Dir.filePath("source.avi");
        testmedia::MediaSpec clip = SmallClip(0.2);
        clip.video.width = 160;
        clip.video.height = 120;
        QVERIFY(Generate(clip, Clip));
    }

    void init()
    {
        Session = std::make_unique<TSession>();
        QVERIFY(Session->BindLibraries(CommonFolder()));
        Session->AttachFrontEnd(FrontEnd);
        Session->Profiles().FormShow();
    }

    void cleanup() { Session.reset(); }

    void FilterMatchesEveryExtensionInAnyCase()
    {
        // Blanks after semicolons are gone and each pattern is "*.ext".
        QCOMPARE(AddFileFilters().size(), 24);
        QCOMPARE(AddFileFilters().first().Label, QStringLiteral("All Supported Files"));
        QVERIFY(AddFileFilters().first().Patterns.contains(QStringLiteral("*.qt")));
        QCOMPARE(AddFileNameFilters().at(1), QStringLiteral("3GPP Files (*.3gp) (*.3gp)"));
        QVERIFY(AddFileExtensions().contains(QStringLiteral("ape"))); // only in "Monkey Audio Files"
        QCOMPARE(AddFileExtensions().size(), 41);

        // One file per extension, in mixed case, beside files that do not
        // match, in a folder with a sub-folder.
        const QString folder = Dir.filePath("drop");
        QDir().mkpath(folder + "/inner");
        QStringList expected;
        bool upper = false;
        for (const QString& extension : AddFileExtensions()) {
            const QString name = MixedCase(QStringLiteral("f-%1.%1").arg(extension), upper = !upper);
            QVERIFY2(MatchesAddFileFilter(name), qPrintable(name));
            QVERIFY(QFile::copy(Clip, QDir(folder).filePath(name)));
        }
        for (const char* name : {"notes.txt", "avi", "clip.avi.part", "clip.avix", "clip.", "Makefile"}) {
            QVERIFY2(!MatchesAddFileFilter(QString::fromLatin1(name)), name);
            QVERIFY(WriteText(QDir(folder).filePath(name), "x"));
        }
        QVERIFY(QFile::copy(Clip, folder + "/inner/Deep.MP4"));
        QVERIFY(QFile::copy(Clip, folder + "/.hidden.avi"));

        const QStringList dropped = ExpandDrop({folder});
        QCOMPARE(dropped.size(), AddFileExtensions().size() + 1);
        // Name order, letter case ignored, the sub-folder where its name falls.
        QStringList names;
        for (const QString& file : dropped)
            names.append(QDir(folder).relativeFilePath(file));
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(),
            [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
        QCOMPARE(names, sorted);
        QVERIFY(names.contains(QStringLiteral("inner/Deep.MP4")));

        // Files dropped directly come whatever their name, in drop order,
        // before and after a folder.
        const QStringList mixed
            = ExpandDrop({folder + "/notes.txt", folder + "/inner", folder + "/Makefile"});
        QCOMPARE(
            mixed, (QStringList {folder + "/notes.txt", folder + "/inner/Deep.MP4", folder + "/Makefile"}));
    }

    void ALinkedFolderIsWalkedOnce()
    {
        const QString folder = Dir.filePath("loop");
        QVERIFY(!Copies(folder, 2).isEmpty());
        QVERIFY(QFile::link(folder, folder + "/again"));
        QCOMPARE(ExpandDrop({folder}).size(), 2);
    }

    // The first file is a pipe that has nothing to read until the test writes
    // to it: every later file is probed first, and yet no row may come in
    // before the pipe's.
    void RowsArriveInTheGivenOrder()
    {
        const QString pipe = Dir.filePath("pipe.avi");
        QFile::remove(pipe);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QStringList files {pipe};
        files += Copies(Dir.filePath("order"), 33);
        files.insert(5, Dir.filePath("missing.avi")); // gets an "Error" row in its place

        Adder().SetWorkerCount(2);
        QSignalSpy rows(&Adder(), &TFileAdder::rowAdded);
        QSignalSpy done(&Adder(), &TFileAdder::finished);
        QVERIFY(Adder().Start(files));
        QVERIFY(Adder().Adding());
        QVERIFY(List().AddingFiles);
        QTRY_COMPARE(Adder().ProbedCount(), int(files.size()) - 1);
        QCOMPARE(List().Count(), 0);
        {
            QFile writer(pipe);
            QVERIFY(writer.open(QIODevice::WriteOnly));
            writer.write("nothing a demuxer knows");
        }
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), int(files.size()));
        QCOMPARE(done.at(0).at(1).toBool(), false);
        QVERIFY(!Adder().Adding());
        QVERIFY(!List().AddingFiles);
        QCOMPARE(List().Count(), files.size());
        QCOMPARE(rows.count(), files.size());
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(List().Caption(i), files[i]);
            QCOMPARE(rows.at(i).at(0).toInt(), i);
            const bool readable = i != 0 && i != 5;
            QCOMPARE(List().Text(i, fcProgress), readable ? QString() : QStringLiteral("Error"));
            QCOMPARE(List().Text(i, fcOutput), readable ? QStringLiteral("MP4") : QString());
            if (readable)
                QCOMPARE(List().Text(i, fcVideoSize), QStringLiteral("160x120"));
        }
    }

    void SecondAddAndOtherActionsAreRefusedWhileAdding()
    {
        const QStringList files = Copies(Dir.filePath("guard"), 40);
        List().AddRow(TFileRow {});
        QVERIFY(Adder().Start(files));
        QVERIFY(!Adder().Start(files));
        TConversionDriver& driver = *Session->Driver();
        QVERIFY(!driver.RemoveRow(0));
        QVERIFY(!driver.ClearAll());
        QCOMPARE(driver.ButtonConvertClick(), TConversionDriver::TStartResult::srBusy);
        QCOMPARE(driver.AddFiles(files), 0);
        QSignalSpy done(&Adder(), &TFileAdder::finished);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(List().Count(), 41);
        QVERIFY(driver.RemoveRow(0));
    }

    void AddingIsRefusedWhileConverting()
    {
        QTemporaryDir out;
        Session->Options().OutputFolder = out.path();
        TConversionDriver& driver = *Session->Driver();
        QCOMPARE(driver.AddFiles({Clip}), 1);
        QCOMPARE(driver.ButtonConvertClick(), TConversionDriver::TStartResult::srStarted);
        QVERIFY(!Adder().Start({Clip}));
        QVERIFY(!Adder().Adding());
        QCOMPARE(List().Count(), 1);
        driver.ButtonStopConvertClick();
        driver.FinishPendingEvents();
    }

    // A pipe at the sixth place holds the rows after it back; the cancel
    // comes while its worker still waits for the pipe.
    void CancelHalfWayKeepsWhatCameAndJoins()
    {
        QStringList files = Copies(Dir.filePath("cancel"), 40);
        const QString pipe = Dir.filePath("cancel/pipe.avi");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        files.insert(5, pipe);
        Adder().SetWorkerCount(2);
        QSignalSpy done(&Adder(), &TFileAdder::finished);
        QSignalSpy progress(&Adder(), &TFileAdder::progress);
        QVERIFY(Adder().Start(files));
        QTRY_COMPARE(Adder().ProbedCount(), int(files.size()) - 1);
        QTRY_COMPARE(List().Count(), 5);

        // The pipe ends once a writer comes and goes; until then the join
        // in Cancel waits for its worker.
        std::thread writer([pipe] {
            QFile end(pipe);
            (void)end.open(QIODevice::WriteOnly);
        });
        Adder().Cancel();
        writer.join();
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), 5);
        QCOMPARE(done.at(0).at(1).toBool(), true);
        QVERIFY(!Adder().Adding());
        QVERIFY(!List().AddingFiles);
        QCOMPARE(progress.last().at(0).toInt(), 5);
        QCOMPARE(progress.last().at(1).toInt(), int(files.size()));
        // Nothing arrives late, and the rows are the first ones in order.
        QCoreApplication::processEvents();
        QCOMPARE(List().Count(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(List().Caption(i), files[i]);

        // A new adding may start at once; ending the session mid-way joins
        // the workers too.
        files.removeAt(5);
        QVERIFY(Adder().Start(files));
        Session.reset();
    }

    void EmptyChoiceStillClearsTheProgressTexts()
    {
        TFileRow row;
        row.Texts[fcProgress] = QStringLiteral("Done");
        List().AddRow(row);
        QSignalSpy done(&Adder(), &TFileAdder::finished);
        QVERIFY(Adder().Start({}));
        QCOMPARE(List().Text(0, fcProgress), QString());
        QTRY_COMPARE(done.count(), 1);
        QVERIFY(!List().AddingFiles);
    }
};

QTEST_GUILESS_MAIN(TFileAdderTest)
#include "file_adder.moc"
