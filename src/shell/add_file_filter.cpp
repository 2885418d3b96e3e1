/*
 * Turns the open dialog's filter text into label and pattern pairs once. From these pairs it
 * derives the Qt dialog filters, a lower-case extension list and the file-name test used for
 * dropped folders. AddFileFilters parses the text on its first call and caches it.
 * AddFileExtensions and MatchesAddFileFilter build on that cache, and ExpandDrop walks dropped
 * folders with MatchesAddFileFilter as its test.
 */
#include "shell/add_file_filter.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "profiles/format_catalogue.h"

namespace trevalux {

namespace {

// Splits on "|" and pairs the parts in turn: "A|*.a; *.b|B|*.c|" gives A with *.a and *.b, and B
// with *.c. The i + 1 bound drops a trailing label that has no patterns. Blanks around each
// pattern are trimmed and empty patterns are skipped.
QList<TAddFileFilter> ParseFilter(const QString& AText)
{
    QStringList parts = AText.split(QLatin1Char('|'));
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast(); // the text ends with "|"
    QList<TAddFileFilter> filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        TAddFileFilter filter {parts[i], {}};
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'))) {
            const QString trimmed = pattern.trimmed();
            if (!trimmed.isEmpty())
                filter.Patterns.append(trimmed);
        }
        filters.append(filter);
    }
    return filters;
}

// The canonical path is empty for a path that names nothing. The shared AVisited set stops a link
// back to an ancestor, or a folder dropped twice, from being walked again.
void WalkFolder(const QString& AFolder, QSet<QString>& AVisited, QStringList& AFiles)
{
    const QString canonical = QFileInfo(AFolder).canonicalFilePath();
    if (canonical.isEmpty() || AVisited.contains(canonical))
        return;
    AVisited.insert(canonical);
    const QFileInfoList entries = QDir(AFolder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            WalkFolder(entry.filePath(), AVisited, AFiles);
        else if (MatchesAddFileFilter(entry.fileName()))
            AFiles.append(entry.filePath());
    }
}

} // namespace

const QList<TAddFileFilter>& AddFileFilters()
{
    // Parsed on the first call and kept for the life of the program.
    static const QList<TAddFileFilter> filters = ParseFilter(QString::fromStdString(OpenDialogFilter()));
    return filters;
}

QStringList AddFileNameFilters()
{
    QStringList result;
    for (const TAddFileFilter& filter : AddFileFilters())
        result.append(
            filter.Label + QStringLiteral(" (") + filter.Patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    return result;
}

const QStringList& AddFileExtensions()
{
    static const QStringList extensions = [] {
        QStringList result;
        for (const TAddFileFilter& filter : AddFileFilters()) {
            for (const QString& pattern : filter.Patterns) {
                // Every pattern of the filter has the form "*.ext".
                const QString extension = pattern.mid(2).toLower();
                if (pattern.startsWith(QStringLiteral("*.")) && !result.contains(extension))
                    result.append(extension);
            }
        }
        return result;
    }();
    return extensions;
}

bool MatchesAddFileFilter(const QString& AFileName)
{
    const QString name = QFileInfo(AFileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the text after the last dot of the file name counts, so a dot in a folder name never
    // matters. A name with no dot fails.
    return dot >= 0 && AddFileExtensions().contains(name.mid(dot + 1), Qt::CaseInsensitive);
}

QStringList ExpandDrop(const QStringList& APaths)
{
    QStringList files;
    QSet<QString> visited;
    // A dropped file is kept whatever its extension; only files found inside folders are filtered.
    for (const QString& path : APaths) {
        if (QFileInfo(path).isDir())
            WalkFolder(path, visited, files);
        else
            files.append(path);
    }
    return files;
}

} // namespace trevalux
