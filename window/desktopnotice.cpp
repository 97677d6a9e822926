#include "window/desktopnotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

void notifyDesktop(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Application name, id to replace (none), icon, summary, body, actions,
    // hints, and the server's own display time (-1).
    notify << QStringLiteral("Quorvel") << 0u << QStringLiteral("org.quorvel.Quorvel") << summary
           << body << QStringList() << QVariantMap() << -1;
    // An error answer, from a bus without the service, is not waited for.
    bus.send(notify);
}
