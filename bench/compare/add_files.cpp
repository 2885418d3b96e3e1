// bench_add_files: how long the desktop program's "Add File" takes for a
// folder of files. It builds the session the way the window does (libraries
// bound from the Common folder, a front end, the profile controller shown),
// adds SINGLE alone through the session's file adder and keeps its row, then
// adds every file of FOLDER (name order) and times that adding from Start to
// its finished signal. Every row of the big adding must show the same column
// texts as the single add, the file name aside.
//
//   bench_add_files [--cold] SINGLE FOLDER
//
// --cold drops the system's page cache (root, /proc/sys/vm/drop_caches)
// before the timed adding; where that is refused the adding runs with a warm
// cache and the result line says so. Prints one line:
//   added N files in S s (cache cold|warm[: why]); columns as for a single add
// or, when a row differs, "...; row R column C: 'got' instead of 'expected'".
// Exit status 0 when every row matched, 1 otherwise, 2 for a usage error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>

#include "shell/session.h"

namespace {

using namespace trevalux;

// The driver's front end: nothing to show, and no run to stop.
class TSilentFrontEnd : public TDriverFrontEnd {
public:
    void ShowInformation(const QString&) override { }
    bool ConfirmStop(const QString&) override { return false; }
};

// Adds AFiles through the session's adder and waits for the end. The number
// of rows added, or -1 when the adder refused to start.
int AddAndWait(TSession& ASession, const QStringList& AFiles)
{
    TFileAdder& adder = *ASession.Adder();
    QEventLoop loop;
    int added = -1;
    QObject::connect(&adder, &TFileAdder::finished, &loop, [&](int AAdded, bool) {
        added = AAdded;
        loop.quit();
    });
    if (!adder.Start(AFiles))
        return -1;
    loop.exec();
    return added;
}

// Empty when the page cache was dropped, otherwise why not.
QString DropPageCache()
{
    sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (!drop)
        return QString::fromLocal8Bit(std::strerror(errno));
    drop << "3" << std::flush;
    return drop ? QString() : QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool cold = args.removeAll(QStringLiteral("--cold")) > 0;
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_add_files [--cold] SINGLE FOLDER\n");
        return 2;
    }
    QStringList files;
    const QDir folder(args[1]);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        files.append(folder.filePath(name));

    TSession session;
    if (!session.BindLibraries()) {
        std::fprintf(stderr, "bench_add_files: %s\n", qPrintable(session.BindError()));
        return 1;
    }
    TSilentFrontEnd front_end;
    session.AttachFrontEnd(front_end);
    session.Profiles().FormShow();
    TFileListModel& list = session.FileList();

    if (AddAndWait(session, {args[0]}) != 1) {
        std::fprintf(stderr, "bench_add_files: adding %s failed\n", qPrintable(args[0]));
        return 1;
    }
    const TFileRow single = list.Row(0);
    list.Clear();

    QString cache = QStringLiteral("warm");
    if (cold) {
        const QString why = DropPageCache();
        cache = why.isEmpty() ? QStringLiteral("cold")
                              : QStringLiteral("warm: dropping the cache failed: ") + why;
    }
    QElapsedTimer timer;
    timer.start();
    const int added = AddAndWait(session, files);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    QString verdict = QStringLiteral("columns as for a single add");
    if (added != files.size() || list.Count() != files.size())
        verdict = QStringLiteral("%1 rows for %2 files").arg(list.Count()).arg(files.size());
    for (int row = 0; row < list.Count() && verdict.startsWith(QLatin1String("columns")); ++row)
        for (int column = 0; column < fcColumnCount; ++column) {
            const QString got = list.Text(row, static_cast<TFileColumn>(column));
            if (column != fcVideoFileName && got != single.Texts[column]) {
                verdict = QStringLiteral("row %1 column %2: '%3' instead of '%4'")
                              .arg(row)
                              .arg(column)
                              .arg(got, single.Texts[column]);
                break;
            }
        }
    std::printf(
        "added %d files in %.3f s (cache %s); %s\n", added, seconds, qPrintable(cache), qPrintable(verdict));
    return verdict.startsWith(QLatin1String("columns")) ? 0 : 1;
}
