// The desktop notification at the end of a run, sent to a stub of the
// freedesktop notification service on a private session bus (the test runs
// under dbus-run-session): one message when a run of more than one file
// ends while the window is in the background, none otherwise.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QTemporaryDir>

#include "app_test_support.h"

using namespace trevalux;
using namespace trevalux::apptest;

namespace {

// Two minutes in milliseconds, the longest the test waits for a run to report completion.
constexpr int kRunTimeout = 120000;
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The service's one method the program calls, recording what it got.
class TNotificationStub : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    // The parameters follow the notification service's Notify call. Only the app name, summary and
    // body are kept, joined with '|'. The returned id is the running count, so the first
    // notification gets 1.
    uint Notify(const QString& AAppName, uint, const QString&, const QString& ASummary, const QString& ABody,
        const QStringList&, const QVariantMap&, int)
    {
        Received.append(AAppName + QLatin1Char('|') + ASummary + QLatin1Char('|') + ABody);
        return static_cast<uint>(Received.size());
    }
    // Answers the test's own call, which serves as a barrier after the run.
    QString Ping() { return QStringLiteral("pong"); }

public:
    // Cleared at the start of each data row, so each row counts only its own notifications.
    QStringList Received;
};

} // namespace

class TNotificationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A second, named connection owns the service name, so both the program's notification and
        // the test's ping travel through the bus to reach the stub.
        Stub = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stub"));
        QVERIFY2(Stub.isConnected(), "no session bus: run under dbus-run-session");
        // ExportAllSlots exposes both Notify and Ping at the service path.
        QVERIFY(Stub.registerObject(kPath, &Service, QDBusConnection::ExportAllSlots));
        QVERIFY(Stub.registerService(kService));
        QVERIFY(Media.isValid());
        // Two one-second clips. Each row takes the first `files` of them.
        for (const char* name : {"a.avi", "b.avi"}) {
            Clips.append(Media.filePath(QString::fromLatin1(name)));
            QVERIFY(Generate(SmallClip(1.0), Clips.back()));
        }
        // One output folder is shared by every row.
        QVERIFY(QDir(Media.path()).mkdir(QStringLiteral("out")));
    }

    void notifiesOnceFromTheBackground_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("notifications");
        QTest::newRow("two files, window in the background") << 2 << false << 1;
        QTest::newRow("one file, window in the background") << 1 << false << 0;
        QTest::newRow("two files, window active") << 2 << true << 0;
    }

    void notifiesOnceFromTheBackground()
    {
        QFETCH(int, files);
        QFETCH(bool, active);
        QFETCH(int, notifications);
        Service.Received.clear();

        TWindows w;
        QVERIFY(w.Show());
        QWidget other;
        other.show();
        // When `active` is false, the extra widget takes focus, leaving the main window in the
        // background during the run.
        QWidget* front = active ? static_cast<QWidget*>(&w.Form1) : &other;
        front->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(front));

        // For example, files = 1 gives only a.avi, a one-file run that must not notify.
        w.Dialogs.Files = Clips.mid(0, files);
        w.Form1.ButtonAddFileClick();
        QTRY_COMPARE(w.Form1.List().Count(), files);
        w.Dialogs.Folder = Media.filePath(QStringLiteral("out"));
        w.Form1.ButtonBrowseForFolderClick();
        w.Form1.ButtonConvertClick();
        QTRY_VERIFY_WITH_TIMEOUT(
            w.Dialogs.Messages.contains(QStringLiteral("All Conversions Completed")), kRunTimeout);

        // A call after the run reaches the stub after anything the run sent.
        QDBusMessage ping = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Ping"));
        QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ping));
        // QTRY spins the event loop, which the stub needs in order to dispatch and answer the ping
        // in this same thread.
        QTRY_VERIFY(watcher.isFinished());
        QVERIFY(!watcher.isError());

        // Rows expect 1, 0 and 0 in order: only two files with the window in the background
        // notify.
        QCOMPARE(Service.Received.size(), notifications);
        if (notifications > 0)
            QCOMPARE(Service.Received.front(), QStringLiteral("Trevalux|Trevalux|All Conversions Completed"));
    }

private:
    TNotificationStub Service;
    // Replaced by the named connection in initTestCase before any use.
    QDBusConnection Stub {QString()};
    QTemporaryDir Media;
    QStringList Clips;
};

TRX_APP_TEST_MAIN(TNotificationTest)

#include "notification_dbus.moc"
