#include "download/lessonfetch.h"
#include "net/httpget.h"
#include "net/network.h"
#include "support/settings.h"
#include "testportal/testportal.h"
#include "tests/support/awaited.h"
#include "tests/support/hlsmedia.h"
#include "tests/support/lessonrun.h"
#include "tests/support/mp4check.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"
#include "tests/support/tlsserver.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Lessons from servers on 127.0.0.1 that speak TLS, with HTTP/2 where they
// offer it: the video is the same as over plain HTTP, a certificate fault
// fails at once and says which, and a server that breaks off streams costs
// retries, not the lesson.
class TestHttps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void caSetting_data();
    void caSetting();
    void lesson_data();
    void lesson();
    void certificateFaults_data();
    void certificateFaults();
    void redirectToHttpRefused();
    void serverStreamLimit();
    void brokenStreams_data();
    void brokenStreams();
    void resumeOverHttp2();
    void rateLimitWithHttp2Server();
    void requestsSentAtOnce_data();
    void requestsSentAtOnce();
};

namespace
{
const QString contentId = QStringLiteral("C7");
const QString label = QStringLiteral("2020-03-02-七年级-数学-示例-张老师C7");
const QString grade = QStringLiteral("七年级");
const QString playlistName = QStringLiteral("lesson.mp4.m3u8");
// More segments than connections, so that HTTP/2 shows in how many go at once.
constexpr int segmentCount = 12;
constexpr int connections = 2;

// A lesson of one-second segments cut by ffmpeg, in a folder of its own,
// with its playlist under a name a play address has.
struct Lesson {
    QTemporaryDir dir;
    HlsCut cut;
    QByteArray joined;

    Lesson()
    {
        cut = cutHls(dir.path(), QStringLiteral("lesson"),
                     testSources(segmentCount) + lessonCodecs());
        for (const QString &file : cut.files)
            joined += readAll(file);
        writeFile(dir.filePath(playlistName), cut.playlist);
    }
    bool ok() const { return cut.files.size() == segmentCount; }
    QString segmentName(int index) const { return QFileInfo(cut.files.at(index)).fileName(); }
};

struct Fetched {
    Outcome outcome;
    QStringList lines;
    QStringList retries; // "<what>: <cause>" for each request asked again, with a line or not
    qint64 ms = 0;
};

Settings settingsFor(const QString &caFile)
{
    Settings settings;
    settings.container = Settings::Container::Ts;
    settings.timeoutMs = 10000;
    settings.connections = connections;
    settings.caFile = caFile;
    return settings;
}

Fetched fetchLesson(const QString &playUrl, const QString &root, const Settings &settings)
{
    Network network(settings);
    LessonFetch fetch(
        &network, root, settings,
        [&playUrl](const QString &, const LessonFetch::PlayAnswer &answer) { answer(playUrl); });
    RetryRule quick;
    quick.firstPauseMs = 1;
    fetch.setRetryRule(quick);
    ConsoleCapture console;
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = runLesson(fetch, contentId, label, grade);
    QStringList retries;
    for (const ConsoleEvent &event : console.events) {
        if (event.kind == ConsoleKind::Retry)
            retries << event.retry.what + QStringLiteral(": ") + event.retry.cause;
    }
    return {outcome, console.lines, retries, clock.elapsed()};
}

QString videoPath(const QString &root, Settings::Container container)
{
    return root + QLatin1Char('/') + grade + QLatin1Char('/') + label +
           (container == Settings::Container::Ts ? QStringLiteral(".ts") : QStringLiteral(".mp4"));
}

// The HTTP versions the requests went by, each once.
QStringList versions(const QStringList &requests)
{
    QStringList seen;
    for (const QString &request : requests)
        seen << request.section(QLatin1Char(' '), 0, 0);
    seen.removeDuplicates();
    return seen;
}

const Lesson &servedLesson()
{
    static const Lesson made;
    return made;
}

// Whether Nagle's algorithm is off (TCP_NODELAY), for each connection this
// process has open to `port` on 127.0.0.1.
QList<bool> noDelayTo(quint16 port)
{
    QList<bool> found;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : fds) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        int on = 0;
        size = sizeof on;
        found << (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0);
    }
    return found;
}

const TestCertificates &certificates()
{
    static const TestCertificates made;
    return made;
}

QString pem(const QString &name)
{
    return certificates().path(name + QStringLiteral(".pem"));
}
QString key(const QString &name)
{
    return certificates().path(name + QStringLiteral(".key"));
}
} // namespace

Q_DECLARE_METATYPE(Settings::Container)

void TestHttps::initTestCase()
{
    QVERIFY2(servedLesson().ok(), "ffmpeg could not make the lesson");
    QVERIFY2(certificates().ok(), "openssl could not make the certificates");
}

void TestHttps::caSetting_data()
{
    QTest::addColumn<QString>("file"); // SSL_CERT_FILE, a name in the certificates' folder
    QTest::addColumn<bool>("taken");
    QTest::newRow("not set") << QString() << false;
    QTest::newRow("a PEM bundle") << "ca.pem" << true;
    QTest::newRow("no such file") << "nowhere.pem" << false;
    QTest::newRow("a key, no certificate") << "ca.key" << false;
}

// SSL_CERT_FILE is taken as the trusted CAs when it holds a certificate, and
// refused at start, naming the variable, when it cannot be read or holds none.
void TestHttps::caSetting()
{
    QFETCH(QString, file);
    QFETCH(bool, taken);
    QProcessEnvironment environment;
    const QString path = file.isEmpty() ? QString() : certificates().path(file);
    if (!path.isEmpty())
        environment.insert(QStringLiteral("SSL_CERT_FILE"), path);
    const SettingsParse parsed = parseSettings({"quorvel"}, environment);
    QCOMPARE(parsed.settings.caFile, taken ? path : QString());
    QCOMPARE(parsed.error,
             taken || file.isEmpty()
                 ? QString()
                 : QStringLiteral("环境变量 SSL_CERT_FILE：不是可读的 PEM 证书文件：") + path);
}

void TestHttps::lesson_data()
{
    QTest::addColumn<bool>("http2"); // the server offers it
    QTest::addColumn<Settings::Container>("container");
    // The playlist from another server, over HTTP/1.1, which names the
    // segments by their full addresses.
    QTest::addColumn<bool>("playlistElsewhere");
    QTest::newRow("HTTP/2, joined") << true << Settings::Container::Ts << false;
    QTest::newRow("HTTP/2, MP4") << true << Settings::Container::Mp4 << false;
    QTest::newRow("HTTP/2, playlist from elsewhere") << true << Settings::Container::Ts << true;
    QTest::newRow("HTTP/1.1, joined") << false << Settings::Container::Ts << false;
    QTest::newRow("HTTP/1.1, MP4") << false << Settings::Container::Mp4 << false;
}

// Over HTTP/2 the segments go many at once on the one connection, more than
// the connections HTTP/1.1 is given: all of them from the start when the
// playlist came over HTTP/2 from the same server, else once the first answer
// shows HTTP/2. Over HTTP/1.1, no more than those connections.
void TestHttps::lesson()
{
    QFETCH(bool, http2);
    QFETCH(Settings::Container, container);
    QFETCH(bool, playlistElsewhere);
    // Answers held back, so that the requests in flight overlap.
    QStringList arguments{"--delay", "200"};
    if (!http2)
        arguments << "--http1";
    TlsServer server(servedLesson().dir.path(), pem("good"), key("good"), arguments);
    QVERIFY(server.ok());
    QTemporaryDir elsewhere;
    QString playUrl = server.url(playlistName);
    std::optional<TlsServer> playlistServer;
    if (playlistElsewhere) {
        QByteArray playlist;
        for (const QByteArray &line : servedLesson().cut.playlist.split('\n'))
            playlist += (line.startsWith('#') || line.isEmpty()
                             ? line
                             : server.url(QString::fromUtf8(line)).toUtf8()) +
                        '\n';
        writeFile(elsewhere.filePath(playlistName), playlist);
        playlistServer.emplace(elsewhere.path(), pem("good"), key("good"), QStringList{"--http1"});
        QVERIFY(playlistServer->ok());
        playUrl = playlistServer->url(playlistName);
    }
    QTemporaryDir root;
    Settings settings = settingsFor(certificates().caFile());
    settings.container = container;
    const Fetched fetched = fetchLesson(playUrl, root.path(), settings);
    QVERIFY2(fetched.outcome.ok(), qPrintable(fetched.lines.join(QLatin1Char('|'))));
    const QString video = videoPath(root.path(), container);
    if (container == Settings::Container::Ts)
        QVERIFY(readAll(video) == servedLesson().joined);
    else
        QCOMPARE(mp4Faults(video, QStringLiteral("h264,aac"), servedLesson().cut.seconds),
                 QString());
    QCOMPARE(readAll(root.path() + QStringLiteral("/ydown.txt")), label.toUtf8() + '\n');
    const QStringList requests = server.requests();
    QCOMPARE(requests.size(), segmentCount + (playlistElsewhere ? 0 : 1));
    QCOMPARE(versions(requests), QStringList{http2 ? "2.0" : "1.1"});
    if (http2 && !playlistElsewhere)
        QCOMPARE(server.mostOpen(), segmentCount);
    else if (http2)
        QVERIFY2(server.mostOpen() > connections, qPrintable(QString::number(server.mostOpen())));
    else
        QVERIFY2(server.mostOpen() <= connections, qPrintable(QString::number(server.mostOpen())));
    QCOMPARE(fetched.retries, QStringList());
}

void TestHttps::certificateFaults_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("testCa"); // trusted instead of the system's CAs
    QTest::addColumn<QString>("fault");
    QTest::newRow("expired") << "expired" << true << "服务器证书已过期";
    QTest::newRow("self-signed") << "self-signed" << true << "服务器证书是自签名的";
    QTest::newRow("for another host") << "wrong-host" << true << "服务器证书与主机名不符";
    QTest::newRow("from an untrusted CA") << "untrusted" << true << "服务器证书的签发者不受信任";
    QTest::newRow("test CA, system's trusted") << "good" << false << "服务器证书的签发者不受信任";
}

// The fault is named, with the system's words; nothing is asked again and no
// request reaches the server.
void TestHttps::certificateFaults()
{
    QFETCH(QString, certificate);
    QFETCH(bool, testCa);
    QFETCH(QString, fault);
    for (const bool http1 : {false, true}) {
        TlsServer server(servedLesson().dir.path(), pem(certificate), key(certificate),
                         http1 ? QStringList{"--http1"} : QStringList());
        QVERIFY(server.ok());
        QTemporaryDir root;
        const Fetched fetched =
            fetchLesson(server.url(playlistName), root.path(),
                        settingsFor(testCa ? certificates().caFile() : QString()));
        QVERIFY(fetched.outcome.failed());
        const QRegularExpressionMatch named =
            QRegularExpression(QStringLiteral("：([^：]*)（系统：.+）$"))
                .match(fetched.outcome.cause);
        QVERIFY2(named.hasMatch(), qPrintable(fetched.outcome.cause));
        QCOMPARE(named.captured(1), fault);
        QVERIFY(fetched.lines.contains(fetched.outcome.cause));
        QCOMPARE(fetched.retries, QStringList());
        QCOMPARE(server.requests(), QStringList());
        QVERIFY(!QFile::exists(root.path() + QStringLiteral("/ydown.txt")));
    }
}

// What was asked for over https is not fetched over plain http: the request
// to the http address is never made.
void TestHttps::redirectToHttpRefused()
{
    TestPortal plain;
    plain.setAnswer("/" + playlistName.toUtf8(),
                    TestPortal::ok(servedLesson().cut.playlist, "application/vnd.apple.mpegurl"));
    const QString target = plain.url(QLatin1Char('/') + playlistName);
    TlsServer server(servedLesson().dir.path(), pem("good"), key("good"),
                     {"--redirect", playlistName + QLatin1Char('=') + target});
    QVERIFY(server.ok());
    QTemporaryDir root;
    const Fetched fetched =
        fetchLesson(server.url(playlistName), root.path(), settingsFor(certificates().caFile()));
    QVERIFY(fetched.outcome.failed());
    QVERIFY2(fetched.outcome.cause.endsWith(QStringLiteral("拒绝从 https 重定向到不加密的地址：") +
                                            target),
             qPrintable(fetched.outcome.cause));
    QCOMPARE(plain.requests().size(), 0);
    QCOMPARE(fetched.retries, QStringList());
}

// A server that allows few streams at once gets no more; those beyond wait
// their turn.
void TestHttps::serverStreamLimit()
{
    TlsServer server(servedLesson().dir.path(), pem("good"), key("good"),
                     {"--max-streams", "2", "--delay", "100"});
    QVERIFY(server.ok());
    QTemporaryDir root;
    Settings settings = settingsFor(certificates().caFile());
    const Fetched fetched = fetchLesson(server.url(playlistName), root.path(), settings);
    QVERIFY2(fetched.outcome.ok(), qPrintable(fetched.lines.join(QLatin1Char('|'))));
    QVERIFY(readAll(videoPath(root.path(), Settings::Container::Ts)) == servedLesson().joined);
    QVERIFY2(fetched.retries.isEmpty(), qPrintable(fetched.retries.join(QLatin1Char('|'))));
    QCOMPARE(server.mostOpen(), 2);
    QCOMPARE(server.requests().size(), segmentCount + 1);
}

void TestHttps::brokenStreams_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("stream reset") << "--reset";
    QTest::newRow("GOAWAY") << "--goaway";
}

// Halfway through its body, a segment's stream is reset, or the server sends
// the whole connection away: the segments cut off are asked for again and
// the video is the same as from an unbroken server.
void TestHttps::brokenStreams()
{
    QFETCH(QString, fault);
    const QString broken = servedLesson().segmentName(5);
    TlsServer server(servedLesson().dir.path(), pem("good"), key("good"),
                     {"--delay", "20", fault, broken});
    QVERIFY(server.ok());
    QTemporaryDir root;
    const Fetched fetched =
        fetchLesson(server.url(playlistName), root.path(), settingsFor(certificates().caFile()));
    QVERIFY2(fetched.outcome.ok(), qPrintable(fetched.lines.join(QLatin1Char('|'))));
    QVERIFY(readAll(videoPath(root.path(), Settings::Container::Ts)) == servedLesson().joined);
    QVERIFY2(!fetched.retries.filter(QStringLiteral("第6个分段")).isEmpty(),
             qPrintable(fetched.retries.join(QLatin1Char('|'))));
    QCOMPARE(server.requests().filter(QLatin1Char('/') + broken).size(), 2);
    QCOMPARE(versions(server.requests()), QStringList{"2.0"});
}

// A lesson cut short over HTTP/2 is taken up where it stopped: only the
// segments that were not in are asked for again, each once.
void TestHttps::resumeOverHttp2()
{
    QTemporaryDir served;
    for (const QString &file : servedLesson().cut.files)
        QVERIFY(QFile::copy(file, served.filePath(QFileInfo(file).fileName())));
    writeFile(served.filePath(playlistName), servedLesson().cut.playlist);
    const QString missing = servedLesson().segmentName(7);
    QVERIFY(QFile::remove(served.filePath(missing)));
    // The missing segment is answered last, so that the others are in first.
    TlsServer server(served.path(), pem("good"), key("good"), {"--hold", missing + "=2000"});
    QVERIFY(server.ok());
    QTemporaryDir root;
    const Settings settings = settingsFor(certificates().caFile());
    const Fetched first = fetchLesson(server.url(playlistName), root.path(), settings);
    QVERIFY(first.outcome.failed());
    QVERIFY2(first.outcome.cause.contains(QStringLiteral("HTTP状态404")),
             qPrintable(first.outcome.cause));
    const int askedBefore = server.requests().size();

    QVERIFY(QFile::copy(servedLesson().cut.files.at(7), served.filePath(missing)));
    const Fetched second = fetchLesson(server.url(playlistName), root.path(), settings);
    QVERIFY2(second.outcome.ok(), qPrintable(second.lines.join(QLatin1Char('|'))));
    // The segments that came before the failure, or before it ended those in flight.
    const QRegularExpressionMatch reused =
        QRegularExpression(QStringLiteral("^沿用上次已下载的(\\d+)个分段，只下载其余(\\d+)个$"))
            .match(second.lines.filter(QStringLiteral("沿用上次")).value(0));
    QVERIFY2(reused.hasMatch(), qPrintable(second.lines.join(QLatin1Char('|'))));
    const int rest = reused.captured(2).toInt();
    QVERIFY(rest >= 1 && rest < segmentCount);
    QStringList asked = server.requests().mid(askedBefore);
    QCOMPARE(asked.takeFirst(), "2.0 /" + playlistName + " -");
    asked.removeDuplicates();
    QCOMPARE(asked.size(), rest);
    QVERIFY(asked.contains("2.0 /" + missing + " -"));
    QVERIFY(readAll(videoPath(root.path(), Settings::Container::Ts)) == servedLesson().joined);
}

// Under a rate limit an HTTP/2 server is spoken to in HTTP/1.1, where reading
// slowly holds the server back (Qt's HTTP/2 client would take in whatever
// the server sends); the limit holds over all connections together, and the
// lesson comes whole.
void TestHttps::rateLimitWithHttp2Server()
{
    TlsServer server(servedLesson().dir.path(), pem("good"), key("good"));
    QVERIFY(server.ok());
    QTemporaryDir root;
    Settings settings = settingsFor(certificates().caFile());
    const qint64 bytes = servedLesson().joined.size();
    constexpr qint64 seconds = 3;
    settings.limitRate = bytes / seconds;
    const Fetched fetched = fetchLesson(server.url(playlistName), root.path(), settings);
    QVERIFY2(fetched.outcome.ok(), qPrintable(fetched.lines.join(QLatin1Char('|'))));
    QVERIFY(readAll(videoPath(root.path(), Settings::Container::Ts)) == servedLesson().joined);
    QCOMPARE(versions(server.requests()), QStringList{"1.1"});
    QVERIFY2(server.mostOpen() <= connections, qPrintable(QString::number(server.mostOpen())));
    // The playlist too is read under the limit; a bucket holds an eighth of a
    // second's worth at most.
    const double average = double(bytes) * 1000 / double(fetched.ms);
    qInfo("%d bytes/s on average over %lld ms, the limit %lld", int(average), fetched.ms,
          settings.limitRate);
    QVERIFY2(average <= settings.limitRate * 1.1, qPrintable(QString::number(average)));
}

void TestHttps::requestsSentAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("HTTP/2") << QStringList();
    QTest::newRow("HTTP/1.1") << QStringList{"--http1"};
}

// Requests are small writes that have to go at once: Nagle's algorithm,
// which would hold one back until the server acknowledges the one before,
// is off on the connections that carry them.
void TestHttps::requestsSentAtOnce()
{
    QFETCH(QStringList, arguments);
    TlsServer server(servedLesson().dir.path(), pem("good"), key("good"), arguments);
    QVERIFY(server.ok());
    Network network(settingsFor(certificates().caFile()));
    HttpGet get(&network, 10000);
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    const QUrl url(server.url(playlistName));
    const HttpGet::Result result =
        awaitFinished(&get, &HttpGet::finished, [&] { get.start(url, &body); });
    QVERIFY(result.outcome.ok());
    const QList<bool> noDelay = noDelayTo(quint16(url.port()));
    QVERIFY(!noDelay.isEmpty());
    QVERIFY(!noDelay.contains(false));
}

QTEST_GUILESS_MAIN(TestHttps)
#include "tst_https.moc"
