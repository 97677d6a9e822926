// The end-of-plan desktop notification, sent to a notification service of
// the test's own on a private session bus.

#include "window/progressview.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QtTest>

namespace
{

// Stands in for the desktop's notification server: keeps each Notify call.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString app, summary, body;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString &app, uint, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &, int)
    {
        calls.append({app, summary, body});
        emit notified();
        return uint(calls.size());
    }

signals:
    void notified();
};

} // namespace

class TestDesktopNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void planSummary_data();
    void planSummary();

private:
    QProcess bus_;
    FakeNotifications server_;
};

// The bus must be ours before the first use of the session bus, which reads
// its address once per process.
void TestDesktopNotice::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address")});
    QVERIFY(bus_.waitForStarted());
    QVERIFY(bus_.waitForReadyRead(10000));
    const QByteArray address = bus_.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address),
                                                            QStringLiteral("notification-server"));
    QVERIFY(service.isConnected());
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server_,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

void TestDesktopNotice::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
    bus_.kill();
    bus_.waitForFinished();
}

void TestDesktopNotice::planSummary_data()
{
    QTest::addColumn<QList<int>>("results"); // PlanProgress::Result of each lesson
    QTest::addColumn<bool>("notified");
    QTest::addColumn<QString>("body");

    QTest::newRow("one lesson: no notification")
        << QList<int>{int(PlanProgress::Result::Fetched)} << false << QString();
    QTest::newRow("several lessons: the sums")
        << QList<int>{int(PlanProgress::Result::Fetched), int(PlanProgress::Result::Fetched),
                      int(PlanProgress::Result::Skipped), int(PlanProgress::Result::Failed)}
        << true << QStringLiteral("下载结束：完成2课，跳过1课，失败1课");
}

void TestDesktopNotice::planSummary()
{
    QFETCH(QList<int>, results);
    QFETCH(bool, notified);
    QFETCH(QString, body);

    server_.calls.clear();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvel"));
    ProgressView view(window.statusBar(), {});
    view.planStarted(results.size());
    for (int k = 0; k < results.size(); ++k) {
        view.lessonStarted(QStringLiteral("id%1").arg(k), QStringLiteral("lesson %1").arg(k));
        view.segment(1, 1, 1000);
        view.lessonDone(PlanProgress::Result(results.at(k)), QString(), Outcome());
    }
    QSignalSpy spy(&server_, &FakeNotifications::notified);
    view.planEnded();

    // The title is the window's own again, without the percentage.
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvel"));
    if (!notified) {
        QVERIFY(!spy.wait(500));
        QVERIFY(server_.calls.isEmpty());
        return;
    }
    QVERIFY(spy.wait(5000));
    QCOMPARE(server_.calls.size(), 1);
    const FakeNotifications::Call call = server_.calls.first();
    QCOMPARE(call.app, QStringLiteral("Quorvel"));
    QCOMPARE(call.summary, QStringLiteral("Quorvel"));
    QCOMPARE(call.body, body);
}

QTEST_MAIN(TestDesktopNotice)
#include "tst_desktopnotice.moc"
