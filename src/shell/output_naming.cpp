#include "shell/output_naming.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QFile>

namespace trevalux {

namespace {

std::filesystem::path FsPath(const QString& APath)
{
    return std::filesystem::path(QFile::encodeName(APath).toStdString());
}

bool AnythingAt(const QString& APath)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(FsPath(APath), error));
}

// APath without the extension of its file name.
QString WithoutExtension(const QString& APath)
{
    const qsizetype separator = APath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = APath.lastIndexOf(QLatin1Char('.'));
    return dot > separator ? APath.left(dot) : APath;
}

QString FileNamePart(const QString& APath)
{
    return APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString UniqueFileName(const QString& APath, const QString& AExtension)
{
    const QString base = WithoutExtension(APath);
    QString candidate = base + AExtension;
    for (int n = 1; AnythingAt(candidate); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n) + AExtension;
    return candidate;
}

bool SameExistingFile(const QString& APath, const QString& AOther)
{
    std::error_code error;
    const bool same = std::filesystem::equivalent(FsPath(APath), FsPath(AOther), error);
    return !error && same;
}

TOutputName OutputFileName(const QString& ASource, const QString& AFolder, const QString& AExtension,
    bool AOverwrite, const QStringList& AInputs, const QStringList& AWrittenThisRun)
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
        result.AvoidedEarlierOutput = !result.AvoidedInput && any_same(AWrittenThisRun);
        if (!result.AvoidedInput && !result.AvoidedEarlierOutput) {
            result.Path = result.PlainPath;
            return result;
        }
    }
    result.Path = UniqueFileName(folder + name, AExtension);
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
    return QString();
}

} // namespace trevalux
