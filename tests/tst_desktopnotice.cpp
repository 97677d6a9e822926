// The end-of-plan desktop notification, sent to a notification service of
// the test's own on a private session bus.

#include "tests/support/notificationbus.h"
#include "window/progressview.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QtTest>

class TestDesktopNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void planSummary_data();
    void planSummary();

private:
    NotificationBus bus_;
};

// The bus must be ours before the first use of the session bus, which reads
// its address once per process.
void TestDesktopNotice::initTestCase()
{
    if (!NotificationBus::available())
        QSKIP("dbus-daemon is not installed");
    const QByteArray address = bus_.start();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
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

    bus_.calls.clear();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvel"));
    ProgressView view(window.statusBar(), {});
    view.planStarted(results.size());
    for (int k = 0; k < results.size(); ++k) {
        view.lessonStarted(QStringLiteral("id%1").arg(k), QStringLiteral("lesson %1").arg(k));
        view.segment(1, 1, 1000);
        view.lessonDone(PlanProgress::Result(results.at(k)), QString(), Outcome());
    }
    view.planEnded();

    // The title is the window's own again, without the percentage.
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvel"));
    if (!notified) {
        QVERIFY(!QTest::qWaitFor([this] { return !bus_.calls.isEmpty(); }, 500));
        return;
    }
    QVERIFY(QTest::qWaitFor([this] { return !bus_.calls.isEmpty(); }, 5000));
    QCOMPARE(bus_.calls.size(), 1);
    const NotificationBus::Call call = bus_.calls.first();
    QCOMPARE(call.app, QStringLiteral("Quorvel"));
    QCOMPARE(call.summary, QStringLiteral("Quorvel"));
    QCOMPARE(call.body, body);
}

QTEST_MAIN(TestDesktopNotice)
#include "tst_desktopnotice.moc"
