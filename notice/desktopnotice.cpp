#include "notice/desktopnotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace
{
// Long enough for a busy desktop; short enough not to hold up a timer's run.
constexpr int answerTimeoutMs = 5000;
} // namespace

void notifyDesktop(const QString &summary, const QString &body, NoticeDelivery delivery)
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
    // An error answer, from a bus without the service, is of no concern.
    if (delivery == NoticeDelivery::AwaitAnswer)
        bus.call(notify, QDBus::Block, answerTimeoutMs);
    else
        bus.send(notify);
}
