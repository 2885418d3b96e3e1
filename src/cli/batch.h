// Batch rules of trevalux-cli that scripts and job runners rely on: reading a
// file list, splitting a batch into shards, and the names --skip-existing
// compares. Pure functions; no file is opened here.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace trevalux::cli {

// Worker K of N (0 <= K < N).
struct TShard {
    int Index = 0;
    int Count = 1;
};

// "K/N" with 0 <= K < N; nullopt for anything else.
std::optional<TShard> ParseShard(const QString& AText);

// FNV-1a, 64 bits, of ABytes (offset basis 14695981039346656037, prime
// 1099511628211). Stable across machines, builds and versions: the shard of
// a path must never change.
uint64_t Fnv1a64(const QByteArray& ABytes);

// Whether APath belongs to AShard: the FNV-1a hash of the path's bytes as
// listed (not made absolute), modulo N, equals K. N workers with K = 0..N-1
// thus take every listed path exactly once, wherever each runs.
bool InShard(const QString& APath, const TShard& AShard);

// The paths of a --files-from list: one per line, or NUL-separated with
// ANullSeparated. Empty entries are skipped; nothing else is trimmed (a file
// name may begin or end with a blank). A line's carriage return before its
// line feed is dropped, as a list written on Windows has one.
QStringList SplitFileList(const QByteArray& AData, bool ANullSeparated);

// The first file name (without folder and extension) that two of AFiles
// share, case-sensitively; empty when all differ. Such inputs get the same
// output name, which --skip-existing cannot tell apart.
QString SharedBaseName(const QStringList& AFiles);

} // namespace trevalux::cli
