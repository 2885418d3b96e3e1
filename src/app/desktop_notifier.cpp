/*
 * Sends one Notify call to the desktop notification service over the stored D-Bus connection.
 * send() queues the message and does not wait for a reply.
 */
#include "app/desktop_notifier.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace trevalux::app {

TDesktopNotifier::TDesktopNotifier(const QDBusConnection& ABus)
    : Bus(ABus)
{
}

bool TDesktopNotifier::Notify(const QString& ASummary, const QString& ABody)
{
    // With no connected bus nothing is sent and the caller gets false.
    if (!Bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntryId);
    call << QStringLiteral("Trevalux") // application name
         << 0U // replaces no earlier notification
         << kDesktopEntryId // icon
         << ASummary << ABody << QStringList() // no actions
         << hints << -1; // the server's own timeout
    return Bus.send(call);
}

} // namespace trevalux::app
