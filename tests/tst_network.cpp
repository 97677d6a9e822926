#include "net/httpget.h"
#include "net/network.h"
#include "net/ratelimit.h"
#include "net/retriedget.h"
#include "support/settings.h"
#include "testportal/testportal.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxyFactory>
#include <QtTest>
#include <memory>
#include <vector>

// What every transfer shares: the rate limit over all connections together,
// the proxy taken from the environment, and how a request says it was
// cancelled.
class TestNetwork : public QObject
{
    Q_OBJECT

private slots:
    void rateText_data();
    void rateText();
    void rateSetting_data();
    void rateSetting();
    void limitHoldsOverAllConnections();
    void limitSharedByManyConnections();
    void proxyFromEnvironment();
    void cancelReportedOnce_data();
    void cancelReportedOnce();
};

namespace
{
// Runs `gets` to their ends; the results in their order.
QList<HttpGet::Result> runAll(const std::vector<std::unique_ptr<HttpGet>> &gets,
                              const QList<QUrl> &urls, const QList<QBuffer *> &sinks)
{
    QList<HttpGet::Result> results;
    for (int i = 0; i < int(gets.size()); ++i)
        results << HttpGet::Result();
    int open = int(gets.size());
    QEventLoop wait;
    for (int i = 0; i < int(gets.size()); ++i) {
        QObject::connect(gets[i].get(), &HttpGet::finished, [&, i](const HttpGet::Result &r) {
            results[i] = r;
            if (--open == 0)
                wait.quit();
        });
        sinks.at(i)->open(QIODevice::WriteOnly);
        gets[i]->start(urls.at(i), sinks.at(i));
    }
    wait.exec();
    return results;
}
} // namespace

void TestNetwork::rateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("rate"); // -1: refused
    QTest::newRow("bytes") << "5000" << qint64(5000);
    QTest::newRow("kilo") << "200K" << qint64(200 * 1024);
    QTest::newRow("kilo, small k") << "200k" << qint64(200 * 1024);
    QTest::newRow("mega with a fraction") << "1.5M" << qint64(1536 * 1024);
    QTest::newRow("giga") << "1g" << qint64(1024 * 1024 * 1024);
    QTest::newRow("fraction only") << ".5K" << qint64(512);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("less than a byte, not none") << "0.0001K" << qint64(1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("unit alone") << "K" << qint64(-1);
    QTest::newRow("negative") << "-5K" << qint64(-1);
    QTest::newRow("two units") << "5KM" << qint64(-1);
    QTest::newRow("unit word") << "5KB" << qint64(-1);
    QTest::newRow("huge") << "99999999999G" << qint64(-1);
}

void TestNetwork::rateText()
{
    QFETCH(QString, text);
    QFETCH(qint64, rate);
    const std::optional<qint64> parsed = parseRate(text);
    QCOMPARE(parsed.value_or(-1), rate);
}

void TestNetwork::rateSetting_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<QString>("error");
    QTest::newRow("default: none") << QStringList() << QString() << qint64(0) << QString();
    QTest::newRow("option") << QStringList{"--limit-rate", "300K"} << QString()
                            << qint64(300 * 1024) << QString();
    QTest::newRow("option, joined")
        << QStringList{"--limit-rate=2M"} << QString() << qint64(2 * 1024 * 1024) << QString();
    QTest::newRow("environment") << QStringList() << "64k" << qint64(64 * 1024) << QString();
    QTest::newRow("option wins") << QStringList{"--limit-rate", "10K"} << "5M" << qint64(10 * 1024)
                                 << QString();
    QTest::newRow("zero is none") << QStringList{"--limit-rate", "0"} << QString() << qint64(0)
                                  << QString();
    QTest::newRow("below 1K") << QStringList{"--limit-rate", "1000"} << QString() << qint64(0)
                              << "不是每秒至少 1K 字节的速率（0 表示不限）：1000";
    QTest::newRow("a tiny rate is refused, not read as none")
        << QStringList{"--limit-rate", "0.0001K"} << QString() << qint64(0)
        << "不是每秒至少 1K 字节的速率（0 表示不限）：0.0001K";
    QTest::newRow("not a rate") << QStringList{"--limit-rate", "fast"} << QString() << qint64(0)
                                << "不是每秒至少 1K 字节的速率（0 表示不限）：fast";
    QTest::newRow("no value") << QStringList{"--limit-rate"} << QString() << qint64(0)
                              << "--limit-rate 缺少值";
}

void TestNetwork::rateSetting()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(qint64, rate);
    QFETCH(QString, error);
    QProcessEnvironment env;
    if (!environment.isEmpty())
        env.insert(QStringLiteral("QUORVEL_LIMIT_RATE"), environment);
    const SettingsParse parsed = parseSettings(QStringList{"quorvel"} + arguments, env);
    QCOMPARE(parsed.error, error);
    if (error.isEmpty())
        QCOMPARE(parsed.settings.limitRate, rate);
}

namespace
{
// `connections` bodies of `bodyBytes` each, served on 127.0.0.1 and fetched
// all at once under one rate limit, each asked for `speed` at least.
struct LimitedBodies {
    LimitedBodies(qint64 rate, int connections, qint64 bodyBytes, const MinimumSpeed &speed)
        : portal(false), limit(rate)
    {
        for (int i = 0; i < connections; ++i) {
            TestPortal::Answer answer = TestPortal::ok("x", "video/mp2t");
            answer.padBytes = bodyBytes - 1;
            const QByteArray path = "/seg" + QByteArray::number(i) + ".ts";
            portal.setAnswer(path, answer);
            urls << QUrl(portal.url(QString::fromLatin1(path)));
            gets.push_back(std::make_unique<HttpGet>(&network, 30000, speed, &limit));
            buffers.push_back(std::make_unique<QBuffer>());
            sinks << buffers.back().get();
        }
    }
    QList<HttpGet::Result> run() { return runAll(gets, urls, sinks); }

    TestPortal portal;
    RateLimit limit;
    Network network{Settings()};
    QList<QUrl> urls;
    std::vector<std::unique_ptr<HttpGet>> gets;
    std::vector<std::unique_ptr<QBuffer>> buffers;
    QList<QBuffer *> sinks;
};
} // namespace

// Four bodies at once, ten seconds' worth of the limit together, arrive
// whole and together never faster than the limit allows. A busy machine only
// slows the reading, so the time taken may run over: the bound below only
// catches a limit applied per connection or far too tightly.
void TestNetwork::limitHoldsOverAllConnections()
{
    constexpr qint64 rate = 256 * 1024;
    constexpr int connections = 4;
    constexpr qint64 bodyBytes = rate * 10 / connections;
    LimitedBodies bodies(rate, connections, bodyBytes, MinimumSpeed());
    QElapsedTimer clock;
    clock.start();
    const QList<HttpGet::Result> results = bodies.run();
    const qint64 elapsedMs = clock.elapsed();
    for (int i = 0; i < connections; ++i) {
        QVERIFY(results.at(i).outcome.ok());
        QCOMPARE(bodies.sinks.at(i)->data().size(), bodyBytes);
    }
    const double average = double(bodyBytes * connections) * 1000 / double(elapsedMs);
    qInfo("%d bytes/s on average over %lld ms, the limit %lld", int(average), elapsedMs, rate);
    QVERIFY2(average <= rate * 1.05, qPrintable(QString::number(average)));
    QVERIFY2(average >= rate * 0.6, qPrintable(QString::number(average)));
}

// A limit far below what the connections could take: each is held back to
// its share, and none is taken for slow and asked again, although the least
// speed is asked over a short window.
void TestNetwork::limitSharedByManyConnections()
{
    constexpr int connections = 6;
    constexpr qint64 bodyBytes = 1024;
    LimitedBodies bodies(1024, connections, bodyBytes, MinimumSpeed{1024, 1000});
    const QList<HttpGet::Result> results = bodies.run();
    for (int i = 0; i < connections; ++i) {
        QVERIFY2(results.at(i).outcome.ok(), qPrintable(results.at(i).outcome.cause));
        QCOMPARE(bodies.sinks.at(i)->data().size(), bodyBytes);
    }
}

// Qt takes its proxy from http_proxy (loopback addresses always go direct):
// the request for a host that is nowhere reaches the relay on 127.0.0.1 as
// the absolute address that a proxy is sent.
void TestNetwork::proxyFromEnvironment()
{
    TestPortal relay;
    const QByteArray target = "http://lesson.invalid/seg/s001.ts";
    relay.setAnswer(target, TestPortal::ok("segment body", "video/mp2t"));
    qputenv("http_proxy", "http://" + relay.hostPort().toLatin1());
    Network network{Settings()};
    std::vector<std::unique_ptr<HttpGet>> gets;
    gets.push_back(std::make_unique<HttpGet>(&network, 10000));
    QBuffer sink;
    const QList<HttpGet::Result> results =
        runAll(gets, {QUrl(QString::fromLatin1(target))}, {&sink});
    qunsetenv("http_proxy");
    QCOMPARE(results.at(0).outcome.cause, QString());
    QCOMPARE(sink.data(), QByteArray("segment body"));
    QCOMPARE(relay.count(target), 1);
}

namespace
{
// When the request is cancelled, or what comes instead.
enum class Cancel {
    BeforeHead,     // at once, its answer still on its way
    InsideProgress, // from inside the first report of body bytes
    WhilePausing,   // after a transient failure, before the next attempt
    StartedAgain,   // not cancelled: started again for another address
    NotRunning,     // before any start
    AfterTheReport, // from inside the report of a request that ended
};

// Runs one case against a request of class `Get`, into `reports` and
// `body`. A witness is asked for in step with the request, for the address
// it drops or ends with: once the witness is answered, a report of what was
// dropped would have come too.
template <class Get>
void cancelCase(Get &get, Network &network, TestPortal &portal, Cancel when,
                QList<Outcome> *reports, QByteArray *body)
{
    bool cancelOnReport = when == Cancel::AfterTheReport;
    QObject::connect(&get, &Get::finished, [&](const typename Get::Result &result) {
        *reports << result.outcome;
        if (cancelOnReport) {
            cancelOnReport = false;
            get.cancel();
        }
    });
    bool cancelOnProgress = when == Cancel::InsideProgress;
    QObject::connect(&get, &Get::progress, [&](qint64) {
        if (cancelOnProgress) {
            cancelOnProgress = false;
            get.cancel();
        }
    });
    const auto url = [&portal](const char *path) { return QUrl(portal.url(QLatin1String(path))); };
    HttpGet witness(&network, 5000);
    bool witnessed = false;
    QObject::connect(&witness, &HttpGet::finished, [&witnessed] { witnessed = true; });
    QBuffer seen;
    seen.open(QIODevice::WriteOnly);
    witness.start(url(when == Cancel::InsideProgress ? "/stalling.ts" : "/late.ts"), &seen);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    switch (when) {
    case Cancel::BeforeHead:
        get.start(url("/late.ts"), &sink);
        get.cancel();
        break;
    case Cancel::InsideProgress:
        get.start(url("/stalling.ts"), &sink);
        break;
    case Cancel::WhilePausing:
        get.start(url("/busy.ts"), &sink);
        QTRY_VERIFY_WITH_TIMEOUT(portal.count("/busy.ts") == 1, 20000);
        get.cancel();
        break;
    case Cancel::StartedAgain:
        get.start(url("/late.ts"), &sink);
        get.start(url("/s.ts"), &sink);
        break;
    case Cancel::NotRunning:
        get.cancel();
        break;
    case Cancel::AfterTheReport:
        get.start(url("/s.ts"), &sink);
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(witnessed, 20000);
    QCoreApplication::processEvents();
    *body = sink.data();
}
} // namespace

void TestNetwork::cancelReportedOnce_data()
{
    QTest::addColumn<bool>("retried"); // a RetriedGet, else an HttpGet
    QTest::addColumn<int>("when");
    // What the request reports before its witness: "cancelled", "done" or none.
    QTest::addColumn<QStringList>("reports");
    const QStringList cancelled{QStringLiteral("cancelled")};
    const QStringList done{QStringLiteral("done")};
    for (const bool retried : {false, true}) {
        const char *kind = retried ? "with retries, " : "";
        const auto row = [&](const char *name, Cancel when, const QStringList &reports) {
            QTest::addRow("%s%s", kind, name) << retried << int(when) << reports;
        };
        row("before its head", Cancel::BeforeHead, cancelled);
        row("inside a progress report", Cancel::InsideProgress, cancelled);
        row("started again", Cancel::StartedAgain, done);
        row("not running", Cancel::NotRunning, {});
        row("inside its own report", Cancel::AfterTheReport, done);
    }
    QTest::addRow("with retries, pausing before the next attempt")
        << true << int(Cancel::WhilePausing) << cancelled;
}

// A cancelled request reports once more, cancelled, from the event loop; a
// request that is not running, or started again, reports nothing for it.
void TestNetwork::cancelReportedOnce()
{
    QFETCH(bool, retried);
    QFETCH(int, when);
    QFETCH(QStringList, reports);
    TestPortal portal;
    TestPortal::Answer late = TestPortal::ok(QByteArray(4000, 'l'), "video/mp2t");
    late.delayMs = 300;
    portal.setAnswer("/late.ts", late);
    portal.setAnswer("/s.ts", TestPortal::ok(QByteArray(2000, 's'), "video/mp2t"));
    TestPortal::Answer stalling = TestPortal::ok(QByteArray(64000, 't'), "video/mp2t");
    stalling.chunkBytes = 8000;
    stalling.stallAfter = 8000;
    stalling.stallMs = 300;
    portal.setAnswer("/stalling.ts", stalling);
    TestPortal::Answer busy;
    busy.status = 503;
    portal.setAnswer("/busy.ts", busy);
    Network network{Settings()};
    QByteArray body;
    QList<Outcome> got;
    if (retried) {
        RetryRule slow;
        slow.firstPauseMs = 60000;
        RetriedGet get(&network, 5000, MinimumSpeed(), slow);
        cancelCase(get, network, portal, Cancel(when), &got, &body);
    } else {
        HttpGet get(&network, 5000);
        cancelCase(get, network, portal, Cancel(when), &got, &body);
    }
    if (QTest::currentTestFailed())
        return;
    QStringList said;
    for (const Outcome &outcome : got)
        said << (outcome.cancelled() ? QStringLiteral("cancelled")
                 : outcome.ok()      ? QStringLiteral("done")
                                     : outcome.cause);
    QCOMPARE(said, reports);
    if (Cancel(when) == Cancel::StartedAgain)
        QCOMPARE(body, QByteArray(2000, 's'));
}

QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
