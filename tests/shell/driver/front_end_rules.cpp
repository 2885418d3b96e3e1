// The front ends' small rules: the tooltip of a row, message line breaks,
// and when the end of a run earns a desktop notification.
#include <QTest>

#include "shell/conversion_driver.h"
#include "shell/file_list_model.h"
#include "shell/front_end_rules.h"

using namespace trevalux;

// Each slot checks one front-end rule against fixed rows, and the tooltip rows also go through
// TFileListModel.
class TFrontEndRulesTest : public QObject {
    Q_OBJECT

private slots:
    void LineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The message's breaks reach the user as plain "\n".
        QTest::newRow("folder message") << FolderMissingMessage("/srv/gone")
                                        << "The output folder \"/srv/gone\"\ndoes not exist or has been "
                                           "deleted!\nPlease choose a new output folder.";
        // A "\r\n" pair and a lone "\r" both become a single "\n".
        QTest::newRow("windows pair") << "a\r\nb"
                                      << "a\nb";
        QTest::newRow("lone return") << "a\rb"
                                     << "a\nb";
        QTest::newRow("one line") << "Fail"
                                  << "Fail";
    }
    void LineBreaks()
    {
        QFETCH(QString, text);
        QTEST(PlainLineBreaks(text), "shown");
    }

    void RowToolTip_data()
    {
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("tip");
        // The "\n\r" pair in this reason collapses to one break in every tip below.
        const QString reason = QStringLiteral("Could not open codec\n\rfor stream #0.1");
        const QString note = QStringLiteral("clip-1.mp4: clip.mp4 is an input of the list");
        QTest::newRow("fail") << "Fail" << reason << ""
                              << "Could not open codec\nfor stream #0.1";
        // The note follows the reason after one "\n".
        QTest::newRow("fail with note")
            << "Fail" << reason << note << "Could not open codec\nfor stream #0.1\n" + note;
        // A row that is not "Fail" shows only its note.
        QTest::newRow("done with note") << "Done"
                                        << "" << note << note;
        // A reason left from a row that is no longer "Fail" says nothing.
        QTest::newRow("restarted") << "42%" << reason << ""
                                   << "";
        // Rows with neither a reason nor a note get an empty tip.
        QTest::newRow("error row") << "Error"
                                   << ""
                                   << ""
                                   << "";
        QTest::newRow("plain done") << "Done"
                                    << ""
                                    << ""
                                    << "";
    }
    void RowToolTip()
    {
        QFETCH(QString, progress);
        QFETCH(QString, reason);
        QFETCH(QString, note);
        TFileRow row;
        row.Texts[fcProgress] = progress;
        row.FailReason = reason;
        row.ResultNote = note;
        QTEST(trevalux::RowToolTip(row), "tip");

        // The list shows it as the row's tooltip, on every column.
        TFileListModel list;
        list.AddRow(row);
        QFETCH(QString, tip);
        // The model returns an empty QVariant for an empty tip, and the tip text otherwise, on
        // every column.
        for (int column = 0; column < fcColumnCount; ++column)
            QCOMPARE(list.data(list.index(0, column), Qt::ToolTipRole),
                tip.isEmpty() ? QVariant() : QVariant(tip));
    }

    void Notification_data()
    {
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("notify");
        // A notice goes out only when the window is not active and at least two rows reached a
        // result.
        QTest::newRow("two done, away") << QStringList {"Done", "Done"} << false << true;
        QTest::newRow("two done, watched") << QStringList {"Done", "Done"} << true << false;
        QTest::newRow("one done, away") << QStringList {"Done"} << false << false;
        QTest::newRow("one of three reached") << QStringList {"Done", "", ""} << false << false;
        // "Fail", "Error" and "Abort" count as results just as "Done" does, while an empty text
        // does not.
        QTest::newRow("done, fail, error row") << QStringList {"Done", "Fail", "Error"} << false << true;
        QTest::newRow("stopped after one") << QStringList {"Done", "Abort"} << false << true;
        QTest::newRow("nothing") << QStringList {} << false << false;
    }
    void Notification()
    {
        QFETCH(QStringList, results);
        QFETCH(bool, active);
        TFileListModel list;
        for (const QString& result : results) {
            TFileRow row;
            row.Texts[fcProgress] = result;
            list.AddRow(row);
        }
        // CountRunResults reads the rows' progress texts, and ShouldNotifyRunEnd combines that
        // count with the active flag.
        QTEST(ShouldNotifyRunEnd(CountRunResults(list), active), "notify");
    }
};

QTEST_GUILESS_MAIN(TFrontEndRulesTest)
#include "front_end_rules.moc"
