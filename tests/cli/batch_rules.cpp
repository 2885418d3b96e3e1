// The batch rules scripts depend on: the shard hash (a published, stable
// function: golden values), the shard and list syntax, and the names that
// --skip-existing cannot tell apart.
#include <QTest>

#include "cli/batch.h"

using namespace trevalux::cli;

// Each slot ending in _data fills a table with addColumn and newRow, and Qt Test then runs the
// slot of the same name once per row, with QFETCH reading that row's columns by name and type.
class TBatchRulesTest : public QObject {
    Q_OBJECT

private slots:
    // FNV-1a 64 reference values; a change here moves files between shards
    // of batches already under way.
    void HashIsFnv1a64_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint64>("hash");
        QTest::newRow("empty") << QByteArray() << quint64(0xcbf29ce484222325ULL);
        QTest::newRow("a") << QByteArray("a") << quint64(0xaf63dc4c8601ec8cULL);
        QTest::newRow("foobar") << QByteArray("foobar") << quint64(0x85944171f73967e8ULL);
        QTest::newRow("high bytes") << QByteArray("\xc3\xa9") << quint64(0x0ac21707b7181e01ULL);
    }
    // Fnv1a64 is given raw bytes, so these values fix the hash at byte level. The cast to quint64
    // matches the column type, which QCOMPARE needs.
    void HashIsFnv1a64()
    {
        QFETCH(QByteArray, text);
        QFETCH(quint64, hash);
        QCOMPARE(quint64(Fnv1a64(text)), hash);
    }

    // The path is hashed as given: a relative and an absolute spelling of
    // one file may land in different shards, and each shard of a list is
    // the same on every machine.
    void ShardOfAPath()
    {
        QCOMPARE(Fnv1a64("foobar") % 4, 0U); // 0x...e8
        QVERIFY(InShard("foobar", {0, 4}));
        QVERIFY(!InShard("foobar", {1, 4}));
        // With a count of 1, every path falls in shard 0 whatever its hash.
        QVERIFY(InShard("anything", {0, 1}));
    }

    void ShardSyntax_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index"); // -1: refused
        QTest::addColumn<int>("count");
        QTest::newRow("first") << "0/4" << 0 << 4;
        QTest::newRow("last") << "3/4" << 3 << 4;
        QTest::newRow("single") << "0/1" << 0 << 1;
        // A refused text carries index -1 and count 0. The count of a refused row is never read.
        QTest::newRow("index too large") << "4/4" << -1 << 0;
        QTest::newRow("negative") << "-1/4" << -1 << 0;
        QTest::newRow("no workers") << "0/0" << -1 << 0;
        QTest::newRow("no slash") << "3" << -1 << 0;
        QTest::newRow("text") << "a/b" << -1 << 0;
        QTest::newRow("two slashes") << "1/2/3" << -1 << 0;
    }
    void ShardSyntax()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(int, count);
        const std::optional<TShard> shard = ParseShard(text);
        // has_value() must equal index >= 0, so each -1 row expects an empty optional. Accepted
        // rows then match both fields; as "4/4" and "0/0" show, the index must lie in [0, count)
        // and count must be at least 1.
        QCOMPARE(shard.has_value(), index >= 0);
        if (shard) {
            QCOMPARE(shard->Index, index);
            QCOMPARE(shard->Count, count);
        }
    }

    void FileLists_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("nul");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("lines") << QByteArray("a.avi\nb c.avi\n") << false << QStringList {"a.avi", "b c.avi"};
        QTest::newRow("no final line feed")
            << QByteArray("a.avi\nb.avi") << false << QStringList {"a.avi", "b.avi"};
        QTest::newRow("empty lines") << QByteArray("\na.avi\n\n") << false << QStringList {"a.avi"};
        // Spaces around a name are kept. The next row shows that a carriage return before a line
        // feed is dropped.
        QTest::newRow("blanks kept") << QByteArray(" a.avi \n") << false << QStringList {" a.avi "};
        QTest::newRow("windows lines")
            << QByteArray("a.avi\r\nb.avi\r\n") << false << QStringList {"a.avi", "b.avi"};
        // With nul set, only NUL bytes separate names, and a line feed stays inside one. The
        // explicit size 14 keeps the embedded NULs, because the one-argument constructor would
        // stop at the first of them.
        QTest::newRow("nul") << QByteArray("a\nb.avi\0c.avi\0", 14) << true
                             << QStringList {"a\nb.avi", "c.avi"};
        QTest::newRow("nothing") << QByteArray() << false << QStringList {};
    }
    void FileLists()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, nul);
        QFETCH(QStringList, files);
        QCOMPARE(SplitFileList(data, nul), files);
    }

    void SharedNames_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("shared");
        // An empty string means no base name is shared. "letter case differs" shows that names are
        // compared case-sensitively. "dot in a folder" shows that the extension is cut only from
        // the last path element, so "v1.0/take" and "v1.1/take.avi" both give "take".
        QTest::newRow("distinct") << QStringList {"a/clip.avi", "a/other.avi"} << QString();
        QTest::newRow("other extension") << QStringList {"a/clip.avi", "b/clip.mov"} << "clip";
        QTest::newRow("other folder") << QStringList {"a/clip.avi", "b/clip.avi"} << "clip";
        QTest::newRow("letter case differs") << QStringList {"clip.avi", "Clip.avi"} << QString();
        QTest::newRow("dot in a folder") << QStringList {"v1.0/take", "v1.1/take.avi"} << "take";
    }
    void SharedNames()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, shared);
        QCOMPARE(SharedBaseName(files), shared);
    }
};

QTEST_GUILESS_MAIN(TBatchRulesTest)
#include "batch_rules.moc"
