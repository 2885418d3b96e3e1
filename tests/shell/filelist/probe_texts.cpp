// The file list's information texts from probe values, and the list model's
// rows, check boxes and bulk updates.
#include <QSignalSpy>
#include <QTest>

#include "shell/file_list_model.h"
#include "shell/probe_texts.h"

using namespace trevalux;

// Checks the text helpers and TFileListModel on their own, without any media files or libraries.
class TProbeTextsTest : public QObject {
    Q_OBJECT

private slots:
    // The frame rate is rounded to two decimals, trailing zeros are dropped, and exact ties go to
    // the even digit: 20.125 gives 20.12 and 20.375 gives 20.38. A zero numerator or denominator
    // gives a single space, the same text a file without video gets.
    void FrameRate_data()
    {
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<QString>("text");
        QTest::newRow("NTSC") << 30000 << 1001 << "29.97";
        QTest::newRow("film NTSC") << 24000 << 1001 << "23.98";
        QTest::newRow("PAL") << 25 << 1 << "25";
        QTest::newRow("59.94") << 60000 << 1001 << "59.94";
        QTest::newRow("tie to even down") << 20125 << 1000 << "20.12";
        QTest::newRow("tie to even up") << 20375 << 1000 << "20.38";
        QTest::newRow("half") << 1 << 2 << "0.5";
        QTest::newRow("zero denominator") << 25 << 0 << " ";
        QTest::newRow("zero rate") << 0 << 1 << " ";
    }
    void FrameRate()
    {
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(QString, text);
        QCOMPARE(FrameRateColumnText(num, den), text);
    }

    // Microseconds are cut down to whole seconds. Hours do not wrap at 24. INT64_MIN and -5 s both
    // give "Unknown", yet -1 µs shows as 00:00:00.
    void Duration_data()
    {
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("205 s") << qint64(205'000'000) << "00:03:25";
        QTest::newRow("3725 s") << qint64(3'725'000'000) << "01:02:05";
        QTest::newRow("truncated below a second") << qint64(205'999'999) << "00:03:25";
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        // The qint64 cast comes first so the product is formed in 64 bits: 450000 s times 1e6 µs
        // would overflow an int. 450000 s is 125 hours.
        QTest::newRow("125 hours") << qint64(450'000) * 1'000'000 << "125:00:00";
        QTest::newRow("not known") << qint64(INT64_MIN) << "Unknown";
        QTest::newRow("negative") << qint64(-5'000'000) << "Unknown";
        QTest::newRow("just below zero") << qint64(-1) << "00:00:00";
    }
    void Duration()
    {
        QFETCH(qint64, microseconds);
        QFETCH(QString, text);
        QCOMPARE(DurationColumnText(microseconds), text);
    }

    void VideoSize() { QCOMPARE(VideoSizeText(640, 480), QStringLiteral("640x480")); }

    // There are seven columns in a fixed order, and the fc column values index the captions in
    // that order.
    void ModelColumnsAndCheckBoxes()
    {
        TFileListModel model;
        QCOMPARE(model.columnCount(), 7);
        const QStringList captions {
            "Video File Name", "Video Size", "FrameRate", "Duration", "Output", "Progress", "Frames"};
        for (int i = 0; i < captions.size(); ++i)
            QCOMPARE(model.headerData(i, Qt::Horizontal).toString(), captions[i]);

        TFileRow row;
        row.Texts[fcVideoFileName] = "/media/a.avi";
        row.Texts[fcOutput] = "MP4";
        model.AddRow(row);
        // The same row is reused, so the second row also carries Output "MP4" and, from the next
        // line, Progress "Error".
        row.Texts[fcVideoFileName] = "/media/b.avi";
        row.Texts[fcProgress] = "Error";
        model.AddRow(row);
        QCOMPARE(model.rowCount(), 2);
        // New rows start checked. The check box lives only in column 0, through CheckStateRole and
        // ItemIsUserCheckable.
        QVERIFY(model.Checked(0));
        QCOMPARE(model.data(model.index(0, 0), Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
        QVERIFY(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsUserCheckable));
        QVERIFY(!model.flags(model.index(0, 1)).testFlag(Qt::ItemIsUserCheckable));

        // A view unchecks a row through setData.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(!model.Checked(1));
        // One dataChanged signal is emitted per setData.
        QCOMPARE(changed.count(), 1);

        // Output is rewritten on every row whatever its check state, as row 1, now unchecked, also
        // changes.
        model.SetOutputCode("WMV");
        QCOMPARE(model.Text(0, fcOutput), QStringLiteral("WMV"));
        QCOMPARE(model.Text(1, fcOutput), QStringLiteral("WMV"));
        // Progress texts are emptied, including row 1's "Error".
        model.ClearProgress();
        QCOMPARE(model.Text(1, fcProgress), QString());

        model.RemoveRow(5); // outside: nothing
        model.RemoveRow(0);
        // After row 0 is removed, the former row 1 moves up to index 0.
        QCOMPARE(model.Caption(0), QStringLiteral("/media/b.avi"));
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TProbeTextsTest)
#include "probe_texts.moc"
