/*
 * Picks output names and moves finished outputs into place without replacing what others wrote.
 * OutputFileName decides the final path from the source, the folder and the run's state, falling
 * back to UniqueFileName's numbered names. TPendingOutput creates an exclusive hidden file beside
 * that path for the engine to write. Publish hands it to MoveToFreeName, which retries numbered
 * names with a no-replace rename until one is taken. The destructor deletes a hidden file that was
 * never published.
 */
#include "shell/output_naming.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>

namespace trevalux {

namespace {

std::filesystem::path FsPath(const QString& APath)
{
    return std::filesystem::path(QFile::encodeName(APath).toStdString());
}

bool AnythingAt(const QString& APath)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as something there; an
    // error yields a status that exists reads as nothing there.
    return std::filesystem::exists(std::filesystem::symlink_status(FsPath(APath), error));
}

// APath without the extension of its file name.
QString WithoutExtension(const QString& APath)
{
    const qsizetype separator = APath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = APath.lastIndexOf(QLatin1Char('.'));
    // A dot before the last separator belongs to a folder, not the file: "a.d/file" stays whole,
    // "a.d/f.mkv" gives "a.d/f", and a name without a dot stays whole.
    return dot > separator ? APath.left(dot) : APath;
}

QString FileNamePart(const QString& APath)
{
    return APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtensionPart(const QString& APath)
{
    return APath.mid(WithoutExtension(APath).size());
}

[[noreturn]] void ThrowSystemError(int AError, const QString& AWhat)
{
    throw std::system_error(AError, std::generic_category(), AWhat.toStdString());
}

// Renames AFrom to ATo unless something exists under ATo: 0, or the errno.
int RenameNoReplace(const QByteArray& AFrom, const QByteArray& ATo)
{
    if (::renameat2(AT_FDCWD, AFrom.constData(), AT_FDCWD, ATo.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the flag or the call is not supported; any other errno, EEXIST
    // included, goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link is created new or not at
    // all, the same guarantee.
    if (::link(AFrom.constData(), ATo.constData()) != 0)
        return errno;
    ::unlink(AFrom.constData());
    return 0;
}

// The longest file name AFolder's file system takes, in bytes.
qsizetype NameLimit(const QString& AFolder)
{
    const long limit = ::pathconf(
        QFile::encodeName(AFolder.isEmpty() ? QStringLiteral(".") : AFolder).constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : NAME_MAX;
}

} // namespace

QString UniqueFileName(const QString& APath, const QString& AExtension, const QStringList& ATaken)
{
    const QString base = WithoutExtension(APath);
    QString candidate = base + AExtension;
    // The plain name is tried first, then numbers from 1 upward, skipping names on disk and in
    // ATaken: with "clip.mp4" and "clip-1.mp4" present the result is "clip-2.mp4".
    for (int n = 1; AnythingAt(candidate) || ATaken.contains(candidate); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n) + AExtension;
    return candidate;
}

bool SameExistingFile(const QString& APath, const QString& AOther)
{
    std::error_code error;
    const bool same = std::filesystem::equivalent(FsPath(APath), FsPath(AOther), error);
    // A missing file or any other failure sets the error, which counts as not the same.
    return !error && same;
}

TOutputName OutputFileName(const QString& ASource, const QString& AFolder, const QString& AExtension,
    bool AOverwrite, const QStringList& AInputs, const QStringList& AWrittenThisRun,
    const QStringList& AReserved)
{
    const QString folder = AFolder.endsWith(QLatin1Char('/')) ? AFolder : AFolder + QLatin1Char('/');
    const QString name = FileNamePart(ASource);
    TOutputName result;
    result.PlainPath = WithoutExtension(folder + name) + AExtension;
    if (AOverwrite) {
        auto any_same = [&result](const QStringList& AFiles) {
            return std::any_of(AFiles.begin(), AFiles.end(),
                [&result](const QString& AFile) { return SameExistingFile(result.PlainPath, AFile); });
        };
        result.AvoidedInput = any_same(AInputs);
        // Each flag is tested only when the ones before it are false, so at most one is set and
        // InputSparedNote reports that one reason.
        result.AvoidedEarlierOutput = !result.AvoidedInput && any_same(AWrittenThisRun);
        result.AvoidedRunningOutput
            = !result.AvoidedInput && !result.AvoidedEarlierOutput && AReserved.contains(result.PlainPath);
        if (!result.Avoided()) {
            result.Path = result.PlainPath;
            return result;
        }
    }
    // Reached without overwriting or after a flag was set; names in AReserved count as taken
    // alongside files on disk.
    result.Path = UniqueFileName(folder + name, AExtension, AReserved);
    return result;
}

QString InputSparedNote(const TOutputName& AName)
{
    if (AName.AvoidedInput)
        return QStringLiteral("not overwritten: %1 is an input of the list; written to %2")
            .arg(FileNamePart(AName.PlainPath), FileNamePart(AName.Path));
    if (AName.AvoidedEarlierOutput)
        return QStringLiteral("not overwritten: %1 was written earlier in this run; written to %2")
            .arg(FileNamePart(AName.PlainPath), FileNamePart(AName.Path));
    if (AName.AvoidedRunningOutput)
        return QStringLiteral("not overwritten: %1 is being written by another conversion of this run; "
                              "written to %2")
            .arg(FileNamePart(AName.PlainPath), FileNamePart(AName.Path));
    return QString();
}

QString MoveToFreeName(const QString& AFrom, const QString& AFinalPath, bool AReplace)
{
    const QByteArray from = QFile::encodeName(AFrom);
    if (AReplace) {
        if (::rename(from.constData(), QFile::encodeName(AFinalPath).constData()) != 0)
            ThrowSystemError(errno, QStringLiteral("%1: cannot take this name").arg(AFinalPath));
        return AFinalPath;
    }
    const QString extension = ExtensionPart(AFinalPath);
    QString target = AFinalPath;
    for (;;) {
        const int error = RenameNoReplace(from, QFile::encodeName(target));
        if (error == 0)
            return target;
        if (error != EEXIST)
            ThrowSystemError(error, QStringLiteral("%1: cannot take this name").arg(target));
        // Taken since the name was chosen: the next free one.
        target = UniqueFileName(AFinalPath, extension);
    }
}

TPendingOutput::TPendingOutput(const QString& AFinalPath)
{
    const qsizetype separator = AFinalPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = AFinalPath.left(separator + 1);
    QString base = FileNamePart(WithoutExtension(AFinalPath));
    const QString extension = ExtensionPart(AFinalPath);
    // A name the folder cannot hold fails now, before the conversion, not
    // when the finished file is moved there. The hidden name is 8 bytes
    // longer than the final one; where that passes the limit its base is
    // shortened, so that every name the folder allows can be written.
    const qsizetype limit = NameLimit(folder);
    // The limit counts bytes, so the final name is measured in its encoded form.
    if (QFile::encodeName(FileNamePart(AFinalPath)).size() > limit)
        ThrowSystemError(ENAMETOOLONG, QStringLiteral("cannot create %1").arg(AFinalPath));
    // The base loses one QChar at a time, or two when the last is a low surrogate, so a surrogate
    // pair is never split. With a limit of 255 and ".mp4" (4 bytes), the base shrinks to at most
    // 243 bytes, leaving room for the two dots and six random characters.
    while (!base.isEmpty() && QFile::encodeName(base + extension).size() + 8 > limit)
        base.chop(base.size() > 1 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString random;
        for (int i = 0; i < 6; ++i)
            random += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
        const QString path = folder + QLatin1Char('.') + base + QLatin1Char('.') + random + extension;
        const int file
            = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file >= 0) {
            ::close(file);
            FTempPath = path;
            return;
        }
        if (errno != EEXIST)
            ThrowSystemError(errno, QStringLiteral("cannot create %1").arg(path));
    }
    ThrowSystemError(EEXIST, QStringLiteral("cannot create a hidden file for %1").arg(AFinalPath));
}

TPendingOutput::~TPendingOutput()
{
    // After a successful Publish the hidden name no longer exists, so only an unpublished file is
    // removed.
    if (!FPublished)
        ::unlink(QFile::encodeName(FTempPath).constData());
}

QString TPendingOutput::Publish(const QString& AFinalPath, bool AReplace)
{
    if (!AnythingAt(FTempPath)) {
        // The writer removed an output that stayed empty; but when the folder
        // is gone, what was written went with it.
        std::error_code error;
        // The parent of the hidden file is the output folder; when it is no longer a directory,
        // the missing file is an error rather than an empty output.
        if (!std::filesystem::is_directory(FsPath(FTempPath).parent_path(), error))
            ThrowSystemError(ENOENT, QStringLiteral("%1: cannot take this name").arg(AFinalPath));
        return QString();
    }
    const QString path = MoveToFreeName(FTempPath, AFinalPath, AReplace);
    // Set only after the move succeeded: if MoveToFreeName throws, the destructor still removes
    // the hidden file.
    FPublished = true;
    return path;
}

} // namespace trevalux
