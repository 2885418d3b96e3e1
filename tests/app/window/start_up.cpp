// The program's start-up as main() runs it: without its libraries it says
// so and ends before any window shows; with them it shows the main window
// and returns when that window is closed.
#include <QApplication>
#include <QTimer>

#include "app/program.h"
#include "app_test_support.h"

using namespace trevalux;
using namespace trevalux::apptest;

class TStartUpTest : public QObject {
    Q_OBJECT

private slots:
    // First: the libraries are bound once per process.
    void missingLibrariesEndTheProgram()
    {
        QTemporaryDir empty;
        TScriptedDialogs dialogs;
        bool window_shown = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&window_shown] {
            for (QWidget* window : QApplication::topLevelWidgets())
                window_shown = window_shown || window->isVisible();
        });
        watch.start(1);
        QCOMPARE(RunProgram(dialogs, empty.path()), 1);
        QCOMPARE(dialogs.Messages,
            QStringList({QStringLiteral("Some files are missing. Please re-install this software")}));
        QVERIFY(!window_shown);
    }

    // The files of the command line are in the list once it has probed them.
    void runsUntilTheWindowCloses()
    {
        QTemporaryDir media;
        const QString clip = media.filePath(QStringLiteral("clip.avi"));
        QVERIFY(Generate(SmallClip(1.0), clip));
        TScriptedDialogs dialogs;
        QString title;
        QStringList rows;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<TForm1*>(window);
                if (!form || form->Adder().Adding())
                    continue;
                title = form->windowTitle();
                for (int row = 0; row < form->List().Count(); ++row)
                    rows << form->List().Caption(row);
                poll.stop();
                form->close();
            }
        });
        poll.start(10);
        QCOMPARE(RunProgram(dialogs, shelltest::CommonFolder(), {clip}), 0);
        QCOMPARE(title, QStringLiteral("Trevalux"));
        QCOMPARE(rows, QStringList({clip}));
        QVERIFY(dialogs.Messages.isEmpty());
    }
};

TRX_APP_TEST_MAIN(TStartUpTest)

#include "start_up.moc"
