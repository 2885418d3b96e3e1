/*
 * Pure helpers of the command-line batch: parsing a shard, hashing a path to choose its shard,
 * splitting a file list and finding a repeated base name.
 */
#include "cli/batch.h"

#include <QFile>
#include <QSet>

namespace trevalux::cli {

std::optional<TShard> ParseShard(const QString& AText)
{
    const QStringList parts = AText.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    bool index_ok = false;
    bool count_ok = false;
    const TShard shard {parts[0].toInt(&index_ok), parts[1].toInt(&count_ok)};
    // "2/4" gives index 2 of 4; "4/4", "1/0" and "1/2/3" are refused.
    if (!index_ok || !count_ok || shard.Count < 1 || shard.Index < 0 || shard.Index >= shard.Count)
        return std::nullopt;
    return shard;
}

uint64_t Fnv1a64(const QByteArray& ABytes)
{
    uint64_t hash = 14695981039346656037ULL;
    for (const char byte : ABytes) {
        // The cast keeps bytes above 127 from sign-extending into the hash.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool InShard(const QString& APath, const TShard& AShard)
{
    // encodeName yields the path's local file-name bytes, so the hash follows the bytes, not the
    // UTF-16 text.
    return Fnv1a64(QFile::encodeName(APath)) % static_cast<uint64_t>(AShard.Count)
        == static_cast<uint64_t>(AShard.Index);
}

QStringList SplitFileList(const QByteArray& AData, bool ANullSeparated)
{
    QStringList files;
    // A trailing separator leaves a last empty entry, which the emptiness check drops.
    for (QByteArray entry : AData.split(ANullSeparated ? '\0' : '\n')) {
        if (!ANullSeparated && entry.endsWith('\r'))
            entry.chop(1);
        if (!entry.isEmpty())
            files.append(QFile::decodeName(entry));
    }
    return files;
}

QString SharedBaseName(const QStringList& AFiles)
{
    QSet<QString> seen;
    for (const QString& file : AFiles) {
        // "dir/a.tar.gz" gives "a.tar": only the last extension is removed, and a path without a
        // slash is used whole.
        QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            name.truncate(dot);
        if (seen.contains(name))
            return name;
        seen.insert(name);
    }
    return QString();
}

} // namespace trevalux::cli
