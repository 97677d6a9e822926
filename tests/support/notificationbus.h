#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

// A session bus of the test's own (a dbus-daemon it starts) with the
// desktop's notification server played on it: each Notify call is kept.
class NotificationBus : public QDBusVirtualObject
{
public:
    struct Call {
        QString app, summary, body;
    };

    ~NotificationBus() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }

    // Whether dbus-daemon is installed; without it there is no bus to test on.
    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
    }

    // Starts the bus and serves notifications on it; the bus's address, or
    // empty when it could not be had.
    QByteArray start()
    {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(10000))
            return QByteArray();
        const QByteArray address = daemon_.readLine().trimmed();
        QDBusConnection service = QDBusConnection::connectToBus(
            QString::fromUtf8(address), QStringLiteral("notification-server"));
        if (!service.isConnected() ||
            !service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                           this) ||
            !service.registerService(QStringLiteral("org.freedesktop.Notifications")))
            return QByteArray();
        return address;
    }

    QList<Call> calls;

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("Notify"))
            return false;
        const QVariantList arguments = message.arguments();
        calls.append({arguments.value(0).toString(), arguments.value(3).toString(),
                      arguments.value(4).toString()});
        connection.send(message.createReply(QVariant::fromValue(uint(calls.size()))));
        return true;
    }
    QString introspect(const QString &) const override { return QString(); }

private:
    QProcess daemon_;
};
