// Output faults through the conversion driver with the real engine: a disk
// that fills up, the output folder removed while a row is written, the folder
// made read-only while the run goes on, names longer than the file system
// takes. Each faulty row ends "Fail" with its reason (what the row's tooltip
// and the command line's "reason" show), leaves no file behind that looks
// finished and no hidden one, and the rows after it still convert.
//
// The small and read-only file systems are tmpfs mounts in a mount namespace
// of this process's own, entered in main() before any thread starts; they
// vanish with the process. As root that is a mount namespace alone, otherwise
// also a user namespace that maps the user to root (what `unshare -rm` does).
// Where neither is allowed the full disk becomes a file size limit
// (RLIMIT_FSIZE), which fails writes the same way, and the read-only folder
// fails for want of a namespace.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "engine/trevalux_engine.h"
#include "profiles/format_catalogue.h"
#include "profiles/quality.h"
#include "shell/conversion_driver.h"

#include "../shell_test_support.h"
#include "fault_run.h"

using namespace trevalux;
using namespace trevalux::shelltest;

namespace {

bool WriteProcFile(const char* APath, const std::string& AText)
{
    const int file = ::open(APath, O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool ok = ::write(file, AText.data(), AText.size()) == static_cast<ssize_t>(AText.size());
    ::close(file);
    return ok;
}

// Must run while the process has one thread. True when mounts made from now
// on are private to this process.
bool EnterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        if (!WriteProcFile("/proc/self/setgroups", "deny")
            || !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool PrivateMounts = false;

// A tmpfs of ASize ("1m") mounted on AFolder while it lives (a mount is
// only possible in the private namespace).
class TTmpfs {
public:
    TTmpfs(const QString& AFolder, const char* ASize)
        : Folder(QFile::encodeName(AFolder))
    {
        const std::string options = std::string("size=") + ASize;
        Mounted = ::mount("trevalux-test", Folder.constData(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TTmpfs()
    {
        if (Mounted)
            ::umount2(Folder.constData(), MNT_DETACH);
    }
    TTmpfs(const TTmpfs&) = delete;
    TTmpfs& operator=(const TTmpfs&) = delete;
    bool Mounted = false;

private:
    QByteArray Folder;
};

bool RemountReadOnly(const QString& AFolder, bool AReadOnly)
{
    return ::mount(nullptr, QFile::encodeName(AFolder).constData(), nullptr,
               MS_REMOUNT | (AReadOnly ? MS_RDONLY : 0), nullptr)
        == 0;
}

// Limits the size of any file this process writes while it lives.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t ABytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &Saved);
        ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        rlimit limit = Saved;
        limit.rlim_cur = ABytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &Saved); }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit Saved {};
};

// AFolder as a disk of 1 MiB while it lives: a tmpfs of that size, or
// without a namespace a limit of that size on every file the process (and
// the programs it starts) writes. Release ends the limit early.
class TFullDisk {
public:
    explicit TFullDisk(const QString& AFolder)
    {
        if (PrivateMounts)
            Small = std::make_unique<TTmpfs>(AFolder, "1m");
        else
            Limit = std::make_unique<TFileSizeLimit>(1 << 20);
    }
    bool Ready() const { return !Small || Small->Mounted; }
    void Release() { Limit.reset(); }
    // What the system says when the disk is full.
    static const char* Reason() { return PrivateMounts ? "No space left on device" : "File too large"; }

private:
    std::unique_ptr<TTmpfs> Small;
    std::unique_ptr<TFileSizeLimit> Limit;
};

bool Readable(const QString& APath)
{
    const testmedia::MediaInfo info = testmedia::Probe(APath.toStdString());
    if (!info.ok)
        qWarning("%s: %s", qPrintable(APath), info.error.c_str());
    return info.ok && info.Video() && info.Audio();
}

} // namespace

class TOutputFaultsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir Media;
    QTemporaryDir Work;
    QString Short; // converts into a few tens of KB
    QString Long; // converts into some MB

private slots:
    void initTestCase()
    {
        TFFmpegEngine engine;
        QVERIFY(BindLibraries(engine));
        Short = Media.filePath("short.avi");
        QVERIFY(Generate(SmallClip(1.0), Short));
        Long = Media.filePath("long.avi");
        QVERIFY(Generate(SmallClip(30.0), Long));
        if (!PrivateMounts)
            qWarning("no private mount namespace here: the full disk is a file size limit");
    }

    // The disk fills up while the long row is written. Its partial output
    // goes, which gives the space back to the short row after it.
    void FullDisk()
    {
        const QString folder = Work.filePath("full");
        QVERIFY(QDir().mkpath(folder));
        TFaultRun run(folder);
        TFullDisk disk(folder);
        QVERIFY2(disk.Ready(), std::strerror(errno));
        QVERIFY(run.RunToEnd({Long, Short}));
        disk.Release();
        QCOMPARE(run.Progress(), (QStringList {"Fail", "Done"}));
        QVERIFY2(run.Reason(0).contains(TFullDisk::Reason()), qPrintable(run.Reason(0)));
        QCOMPARE(FilesIn(folder), QStringList {"short.mp4"});
        QVERIFY(Readable(folder + "/short.mp4"));
    }

    // The same through trevalux-cli (a child, so in the same namespace or
    // under the same limit): the JSON line of the row says why.
    void FullDiskFromTheCommandLine()
    {
        const QString folder = Work.filePath("fullcli");
        QVERIFY(QDir().mkpath(folder));
        TFullDisk disk(folder);
        QVERIFY2(disk.Ready(), std::strerror(errno));
        QProcess cli;
        cli.start(QDir(CommonFolder() + "/..").absoluteFilePath("trevalux-cli"),
            {"--json", "-q", "--output-folder", folder, Long, Short});
        QVERIFY(cli.waitForFinished(kRunTimeout));
        disk.Release();
        QCOMPARE(cli.exitCode(), 1);
        QList<QJsonObject> rows;
        for (const QByteArray& line : cli.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                rows.append(QJsonDocument::fromJson(line).object());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["result"].toString(), QStringLiteral("Fail"));
        QVERIFY2(rows[0]["reason"].toString().contains(TFullDisk::Reason()),
            qPrintable(rows[0]["reason"].toString()));
        QVERIFY(rows[0]["output"].isNull());
        QCOMPARE(rows[1]["result"].toString(), QStringLiteral("Done"));
        QCOMPARE(FilesIn(folder), QStringList {"short.mp4"});
    }

    // The folder goes while the long row is written (the written file lives
    // on, unlinked, until the engine closes it); the user makes it again
    // before the next row.
    void FolderRemoved()
    {
        const QString folder = Work.filePath("removed");
        QVERIFY(QDir().mkpath(folder));
        TFaultRun run(folder);
        bool removed = false;
        run.FrontEnd.OnProgress = [&] {
            if (!removed && run.Driver->CurrentIndex() == 0)
                removed = QDir(folder).removeRecursively();
        };
        QObject::connect(run.Driver.get(), &TConversionDriver::RowFinished, [&](int ARow) {
            if (ARow == 0)
                QDir().mkpath(folder);
        });
        QVERIFY(run.RunToEnd({Long, Short}));
        QVERIFY(removed);
        QCOMPARE(run.Progress(), (QStringList {"Fail", "Done"}));
        QVERIFY2(run.Reason(0).contains("No such file or directory"), qPrintable(run.Reason(0)));
        QCOMPARE(FilesIn(folder), QStringList {"short.mp4"});
        QVERIFY(Readable(folder + "/short.mp4"));
    }

    // The folder's file system is made read-only while the run goes on and
    // writable again after the row that met it. A file system with a file
    // open for writing refuses to become read-only (EBUSY), so the switch
    // comes between rows, when the next row's output is about to be made.
    void FolderReadOnly()
    {
        QVERIFY2(
            PrivateMounts, "a read-only folder needs a private mount namespace (root or user namespaces)");
        const QString folder = Work.filePath("readonly");
        QVERIFY(QDir().mkpath(folder));
        const TTmpfs tmpfs(folder, "64m");
        QVERIFY2(tmpfs.Mounted, std::strerror(errno));
        TFaultRun run(folder);
        bool switched = false;
        QObject::connect(run.Driver.get(), &TConversionDriver::RowStarted, [&](int ARow) {
            if (ARow == 1)
                switched = RemountReadOnly(folder, true);
        });
        QObject::connect(run.Driver.get(), &TConversionDriver::RowFinished, [&](int ARow) {
            if (ARow == 1)
                RemountReadOnly(folder, false);
        });
        const QString second = Media.filePath("second.avi");
        QVERIFY(QFile::copy(Short, second));
        const QString third = Media.filePath("third.avi");
        QVERIFY(QFile::copy(Short, third));
        QVERIFY(run.RunToEnd({Short, second, third}));
        QVERIFY(switched);
        QCOMPARE(run.Progress(), (QStringList {"Done", "Fail", "Done"}));
        QVERIFY2(run.Reason(1).contains("Read-only file system"), qPrintable(run.Reason(1)));
        QCOMPARE(FilesIn(folder), (QStringList {"short.mp4", "third.mp4"}));
    }

    // Inputs whose names fill the file system's limit: the output of the one
    // gets a longer extension and no longer fits, the other's just fits,
    // although its hidden name while written would not.
    void NamesAtTheLimit()
    {
        const long limit = ::pathconf(QFile::encodeName(Media.path()).constData(), _PC_NAME_MAX);
        QVERIFY(limit > 10);
        const QString too_long
            = Media.filePath(QString(limit - 3, QLatin1Char('y')) + ".ts"); // -> ".mp4": one too many
        const QString fits
            = Media.filePath(QString(limit - 4, QLatin1Char('x')) + ".ts"); // -> ".mp4": just fits
        for (const QString& name : {too_long, fits}) { // the generator's own temporary name would not fit
            QVERIFY(Generate(SmallClip(1.0), Media.filePath("named.ts")));
            QVERIFY(QFile::rename(Media.filePath("named.ts"), name));
        }
        const QString folder = Work.filePath("names");
        QVERIFY(QDir().mkpath(folder));
        TFaultRun run(folder);
        QVERIFY(run.RunToEnd({too_long, fits}));
        QCOMPARE(run.Progress(), (QStringList {"Fail", "Done"}));
        QVERIFY2(run.Reason(0).contains("File name too long"), qPrintable(run.Reason(0)));
        const QString written = QString(limit - 4, QLatin1Char('x')) + ".mp4";
        QCOMPARE(FilesIn(folder), QStringList {written});
        QVERIFY(Readable(folder + "/" + written));
    }
};

int main(int argc, char** argv)
{
    // TRX_FAULTS_WITHOUT_NAMESPACE=1 tries the fallback where namespaces work.
    PrivateMounts
        = !qEnvironmentVariableIsSet("TRX_FAULTS_WITHOUT_NAMESPACE") && EnterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TOutputFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "output_faults.moc"
