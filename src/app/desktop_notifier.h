// TDesktopNotifier: one message to the desktop's notification service
// (org.freedesktop.Notifications on the session bus). The call is sent
// without waiting for the answer, so a slow or missing service never holds
// up the window; without a session bus nothing is sent.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace trevalux::app {

inline const QString kDesktopEntryId = QStringLiteral("example.quillon.Trevalux");

class TDesktopNotifier {
public:
    explicit TDesktopNotifier(const QDBusConnection& ABus = QDBusConnection::sessionBus());

    // Shows ASummary with ABody; false when there is no bus to send it on.
    bool Notify(const QString& ASummary, const QString& ABody);

private:
    QDBusConnection Bus;
};

} // namespace trevalux::app
