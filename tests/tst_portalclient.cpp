/*
 * Runs the portal client against a scripted local server and checks both directions: the bytes of
 * the request head and the value or failure the caller gets. A test scripts an answer for a path,
 * sends a request through a client built by client(), then looks at the optional in the result or
 * at the last head the server recorded. Server and network object are made anew for each data row,
 * so request counts and cookies cannot leak between rows. The last two tests deal with the event
 * loop instead: quitting during a request, and cancelling one.
 */
#include "catalogue/portalcall.h"
#include "catalogue/portalclient.h"
#include "catalogue/portalrequests.h"
#include "net/network.h"
#include "support/settings.h"
#include "testportal/testportal.h"
#include "tests/support/encoded.h"
#include "tests/support/packed.h"
#include "tests/support/peakmemory.h"

#include <QElapsedTimer>
#include <QtTest>
#include <memory>

// The three portal requests against the loopback portal: what goes out on
// the wire and how each kind of answer comes back.
class TestPortalClient : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each data row, not just once for each test
    // function.
    void init();
    void cleanup();
    void datePageRequestLine_data();
    void datePageRequestLine();
    void gradeOutsideTableSendsNothing();
    void appendedTextRequestLine_data();
    void appendedTextRequestLine();
    void exactlyTheTwoHeaders_data();
    void exactlyTheTwoHeaders();
    void datePageCharsets_data();
    void datePageCharsets();
    void errorPageAsDatePageHasNoEntries();
    void lessonDataAnswers_data();
    void lessonDataAnswers();
    void playAnswers_data();
    void playAnswers();
    void packedAnswers_data();
    void packedAnswers();
    void failedTransfers_data();
    void failedTransfers();
    void connectionRefusedFails();
    void redirectToHttpIsFollowedWithTheHeaders();
    void noCookieCarriesOver();
    void quittingMidAnswerIsAFailure();
    void cancelReportsOnce_data();
    void cancelReportsOnce();

private:
    // Builds a client for the current portal_, so that must still exist when this is called. The
    // client gets a bare pointer to network_ and must not be used after cleanup().
    PortalClient client(int timeoutMs = 5000) const;
    // Head of the newest request the server saw, or an empty array if there was none. After a
    // redirect that is the second request, not the first.
    QByteArray lastHead() const;

    // Declared before network_, so that destruction in reverse order ends the network first, as
    // cleanup() does.
    std::unique_ptr<TestPortal> portal_;
    std::unique_ptr<Network> network_;
};

namespace
{
const QByteArray datePath = "/zt/special/elyb/jy-course";
const QByteArray lessonPath = "/api/special/elyb/jydata";
const QByteArray playPath = "/api/portal/h5inter/auth-play";

// The text holds Chinese so that the charset rows have something to get wrong; lessonDataAnswers()
// compares the date, aspect and author with what is written here.
const QByteArray lessonJson = R"({"date":"2020-03-02","data":[{"data":[
    {"title":"数学","aspect":"（人教版）相交线","author":"主讲教师","contentId":"123"}]}]})";

QByteArray requestLine(const QByteArray &head)
{
    return head.left(head.indexOf("\r\n"));
}

// Header name (lower case) and value of every header line of a request head.
QList<QPair<QByteArray, QByteArray>> headersOf(const QByteArray &head)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    const QList<QByteArray> lines = head.trimmed().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

enum class Kind { DatePage, LessonData, Play };

// Sends one request of `kind` and tells whether it succeeded.
bool send(const PortalClient &client, Kind kind)
{
    switch (kind) {
    case Kind::DatePage:
        return client.datePage(0).days.has_value();
    case Kind::LessonData:
        return client.lessonData(QStringLiteral("v")).lessons.has_value();
    case Kind::Play:
        return client.playUrl(QStringLiteral("c")).playUrl.has_value();
    }
    return false;
}

QByteArray pathOf(Kind kind)
{
    return kind == Kind::DatePage ? datePath : kind == Kind::LessonData ? lessonPath : playPath;
}
} // namespace

// Both types are used as test data columns, which need them known to Qt's meta-type system.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(TestPortal::Answer)

void TestPortalClient::init()
{
    portal_ = std::make_unique<TestPortal>();
    network_ = std::make_unique<Network>(Settings());
}

void TestPortalClient::cleanup()
{
    // The network goes first, so that it is gone before the server it may still hold connections
    // to.
    network_.reset();
    portal_.reset();
}

PortalClient TestPortalClient::client(int timeoutMs) const
{
    Settings settings;
    settings.portalHost = portal_->hostPort();
    settings.timeoutMs = timeoutMs;
    // Set for every client made here, but meant to matter only for the trickling answer in
    // failedTransfers_data().
    settings.minimumSpeed = {1024, 600};
    return PortalClient(network_.get(), settings);
}

QByteArray TestPortalClient::lastHead() const
{
    const QList<TestPortal::Request> requests = portal_->requests();
    return requests.isEmpty() ? QByteArray() : requests.last().head;
}

// The expected targets are written out in full instead of being put together from datePath, so a
// change to the path or to the grade table shows up here.
void TestPortalClient::datePageRequestLine_data()
{
    QTest::addColumn<int>("gradeId");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("0, no %20")
        << 0
        << QByteArray("/zt/special/elyb/jy-course?p=/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/ynjsy/"
                      "index.json");
    // The %20 must reach the wire unchanged, neither decoded to a space nor encoded again to
    // %2520.
    QTest::newRow("3, %20 as written")
        << 3
        << QByteArray("/zt/special/elyb/jy-course?p=/%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/"
                      "sinjsy/index.json");
    QTest::newRow("10, shiyi")
        << 10
        << QByteArray("/zt/special/elyb/jy-course?p=/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/"
                      "shiyinjsy/index.json");
}

void TestPortalClient::datePageRequestLine()
{
    QFETCH(int, gradeId);
    QFETCH(QByteArray, target);
    portal_->setAnswer(datePath, TestPortal::ok("<option value=\"v\">2020-03-02</option>",
                                                "text/html; charset=utf-8"));
    // The scripted page has one option, so the request succeeds and the head checked next belongs
    // to a complete exchange.
    QVERIFY(client().datePage(gradeId).days.has_value());
    QCOMPARE(requestLine(lastHead()), "GET " + target + " HTTP/1.1");
}

void TestPortalClient::gradeOutsideTableSendsNothing()
{
    // The values just outside either end, -1 and 11, must fail. Grade 10 is still accepted, as the
    // row "10, shiyi" above shows.
    QVERIFY(!client().datePage(-1).days.has_value());
    QVERIFY(!client().datePage(11).days.has_value());
    // Counting from zero works because init() has just made a new server.
    QCOMPARE(portal_->requests().size(), 0);
}

void TestPortalClient::appendedTextRequestLine_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("appended");
    QTest::addColumn<QByteArray>("target");
    // The separators stay as they are: the appended text may carry further parameters of its own,
    // so & and = must not become %26 and %3D.
    QTest::newRow("value with / = &")
        << Kind::LessonData << QStringLiteral("/a/b.json&x=1&y==2/")
        << QByteArray("/api/special/elyb/jydata?p=/a/b.json&x=1&y==2/");
    // An escape that is already valid is kept, in contrast to the stray % further down.
    QTest::newRow("value with %20") << Kind::LessonData << QStringLiteral("%20/clt4/d.json")
                                    << QByteArray("/api/special/elyb/jydata?p=%20/clt4/d.json");
    QTest::newRow("contentId") << Kind::Play << QStringLiteral("10000100000000000123")
                               << QByteArray("/api/portal/h5inter/auth-play?contid="
                                             "10000100000000000123");
    // What cannot stand in a query is encoded rather than change the request.
    QTest::newRow("space, # and Chinese")
        << Kind::LessonData << QStringLiteral("a b#c中")
        << QByteArray("/api/special/elyb/jydata?p=a%20b%23c%E4%B8%AD");
    // A % not followed by two hex digits is itself encoded. In "50%x%2" neither one is, so both
    // become %25 and the result is "50%25x%252".
    QTest::newRow("stray %") << Kind::Play << QStringLiteral("50%x%2")
                             << QByteArray("/api/portal/h5inter/auth-play?contid=50%25x%252");
}

void TestPortalClient::appendedTextRequestLine()
{
    QFETCH(Kind, kind);
    QFETCH(QString, appended);
    QFETCH(QByteArray, target);
    // Both paths get a good answer, whichever of them the row uses. A failure then points to the
    // request, not to the reply.
    portal_->setAnswer(lessonPath, TestPortal::ok(lessonJson, "application/json"));
    portal_->setAnswer(playPath, TestPortal::ok(R"({"info":{"playurl":"u"}})", "application/json"));
    if (kind == Kind::LessonData)
        QVERIFY(client().lessonData(appended).lessons.has_value());
    else
        QVERIFY(client().playUrl(appended).playUrl.has_value());
    QCOMPARE(requestLine(lastHead()), "GET " + target + " HTTP/1.1");
}

void TestPortalClient::exactlyTheTwoHeaders_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("date page") << Kind::DatePage;
    QTest::newRow("lesson data") << Kind::LessonData;
    QTest::newRow("play address") << Kind::Play;
}

void TestPortalClient::exactlyTheTwoHeaders()
{
    QFETCH(Kind, kind);
    portal_->setAnswer(pathOf(kind), TestPortal::ok("{}", "application/json"));
    // The result is ignored on purpose: "{}" holds no lessons and no play address, and only the
    // head that was sent matters here.
    send(client(), kind);
    const auto headers = headersOf(lastHead());
    QVERIFY(!headers.isEmpty());

    // Lists instead of single values: comparing with a list of one element fails both when the
    // header is missing and when it is sent twice.
    QList<QByteArray> userAgents;
    QList<QByteArray> accepts;
    for (const auto &header : headers) {
        if (header.first == "user-agent")
            userAgents << header.second;
        else if (header.first == "accept")
            accepts << header.second;
        else if (header.first == "accept-encoding") // as the client sends it by itself
            QCOMPARE(header.second, QByteArray("gzip, deflate"));
        else // what the HTTP client itself must send, and nothing of ours
            QVERIFY2(
                QList<QByteArray>({"host", "connection", "accept-language"}).contains(header.first),
                header.first.constData());
    }
    QCOMPARE(userAgents,
             QList<QByteArray>{"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                               "(KHTML, like Gecko) Chrome/72.0.3626.81 Safari/537.36"});
    QCOMPARE(accepts, QList<QByteArray>{"text/html,application/xhtml+xml,application/xml;q=0.9,"
                                        "image/webp,image/apng,*/*;q=0.8,application/"
                                        "signed-exchange;v=b3;q=0.9"});
}

void TestPortalClient::datePageCharsets_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("codec");
    QTest::newRow("GBK") << QByteArray("text/html; charset=GBK") << QByteArray("GBK");
    // The name is in quotes and the blank after the semicolon is missing, yet the charset must be
    // found. The body is written as GBK, which contains GB2312, so the bytes are the same for
    // these characters.
    QTest::newRow("gb2312, quoted")
        << QByteArray("text/html;charset=\"gb2312\"") << QByteArray("GBK");
    QTest::newRow("UTF-8") << QByteArray("text/html; charset=utf-8") << QByteArray("UTF-8");
    QTest::newRow("no charset: UTF-8") << QByteArray("text/html") << QByteArray("UTF-8");
}

void TestPortalClient::datePageCharsets()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, codec);
    // Chinese stands both in the option text and in the value attribute, so each of them has to
    // come through the decoding.
    const QString page =
        QStringLiteral("<html><head><title>日期</title></head><body><select>"
                       "<option value=\"p/一\">2020-03-02 第一天</option>"
                       "<option value=\"p/二\">2020-03-03 第二天</option></select></body></html>");
    portal_->setAnswer(datePath, TestPortal::ok(encoded(page, codec.constData()), contentType));
    const std::optional<QList<DateEntry>> entries = client().datePage(6).days;
    QVERIFY(entries.has_value());
    QCOMPARE(entries->size(), 2);
    QCOMPARE(entries->at(0).text, QStringLiteral("2020-03-02 第一天"));
    QCOMPARE(entries->at(0).value, QStringLiteral("p/一"));
    QCOMPARE(entries->at(1).text, QStringLiteral("2020-03-03 第二天"));
    QCOMPARE(entries->at(1).value, QStringLiteral("p/二"));
}

// A page without options is an empty list, not a failure, whatever its status. Callers must tell
// an empty list from an optional without a value.
void TestPortalClient::errorPageAsDatePageHasNoEntries()
{
    TestPortal::Answer answer =
        TestPortal::ok("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    answer.status = 404;
    portal_->setAnswer(datePath, answer);
    const std::optional<QList<DateEntry>> entries = client().datePage(0).days;
    QVERIFY(entries.has_value());
    QVERIFY(entries->isEmpty());
}

void TestPortalClient::lessonDataAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("read");
    QTest::newRow("JSON") << 200 << lessonJson << QByteArray("application/json") << true;
    // The body decides, not the status: an error status with readable lesson JSON still gives the
    // lessons. The 502 row fails because its body is HTML.
    QTest::newRow("status 500, JSON with data")
        << 500 << lessonJson << QByteArray("application/json") << true;
    QTest::newRow("status 400, JSON with data")
        << 400 << lessonJson << QByteArray("application/json") << true;
    QTest::newRow("status 404, JSON with data")
        << 404 << lessonJson << QByteArray("application/json") << true;
    QTest::newRow("GBK JSON") << 200 << encoded(QString::fromUtf8(lessonJson), "GBK")
                              << QByteArray("application/json; charset=gbk") << true;
    QTest::newRow("HTML error page") << 502 << QByteArray("<html><body>Bad Gateway</body></html>")
                                     << QByteArray("text/html") << false;
    // The body is the same as in the first row and would read well as UTF-8, but a charset that
    // cannot be resolved fails the request instead of falling back.
    QTest::newRow("unknown charset")
        << 200 << lessonJson << QByteArray("application/json; charset=x-nonesuch") << false;
}

void TestPortalClient::lessonDataAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, read);
    TestPortal::Answer answer = TestPortal::ok(body, contentType);
    answer.status = status;
    portal_->setAnswer(lessonPath, answer);
    const std::optional<LessonDay> day = client().lessonData(QStringLiteral("v")).lessons;
    QCOMPARE(day.has_value(), read);
    // Without a value there is nothing to look into; dereferencing the empty optional below would
    // be undefined.
    if (!read)
        return;
    QCOMPARE(day->date, QStringLiteral("2020-03-02"));
    QCOMPARE(day->lessons.size(), 1);
    QCOMPARE(day->lessons.at(0).aspect, QStringLiteral("（人教版）相交线"));
    QCOMPARE(day->lessons.at(0).author, QStringLiteral("主讲教师"));
}

void TestPortalClient::playAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("playUrl"); // null: failure
    QTest::newRow("playurl") << QByteArray(R"({"info":{"playurl":"http://v/a.mp4.m3u8?k=1"}})")
                             << QStringLiteral("http://v/a.mp4.m3u8?k=1");
    // QString() is null and marks the rows that must fail; an empty but non-null string would
    // count as an expected success.
    QTest::newRow("no info") << QByteArray(R"({"code":401})") << QString();
    QTest::newRow("not JSON") << QByteArray("<html>denied</html>") << QString();
}

void TestPortalClient::playAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, playUrl);
    portal_->setAnswer(playPath, TestPortal::ok(body, "application/json"));
    const std::optional<QString> url = client().playUrl(QStringLiteral("123")).playUrl;
    QCOMPARE(url.has_value(), !playUrl.isNull());
    if (url)
        QCOMPARE(*url, playUrl);
}

void TestPortalClient::packedAnswers_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("read");
    const QByteArray gzip = gzipped(lessonJson);
    QTest::newRow("gzip") << QByteArray("gzip") << gzip << true;
    QTest::newRow("x-gzip") << QByteArray("x-gzip") << gzip << true;
    QTest::newRow("deflate (zlib)") << QByteArray("deflate") << packed(lessonJson, 15) << true;
    // A gzip stream may be several members in a row. Stopping after the first would leave 40 bytes
    // of JSON, which cannot be parsed.
    QTest::newRow("two gzip members")
        << QByteArray("gzip") << gzipped(lessonJson.left(40)) + gzipped(lessonJson.mid(40)) << true;
    QTest::newRow("identity") << QByteArray("identity") << lessonJson << true;
    // A gzip member ends in an 8-byte trailer, so taking 9 bytes off also removes the last byte of
    // the packed data.
    QTest::newRow("cut short") << QByteArray("gzip") << gzip.left(gzip.size() - 9) << false;
    QTest::newRow("not packed") << QByteArray("gzip") << lessonJson << false;
    // One layer of packing is accepted; a list of two encodings is a failure, even though both are
    // gzip.
    QTest::newRow("packed twice") << QByteArray("gzip, gzip") << gzipped(gzip) << false;
    // The body really is gzip, so only the name in the header can make this row fail.
    QTest::newRow("brotli") << QByteArray("br") << gzip << false;
}

// Answers packed by the server, asked for or not, are unpacked by the client.
void TestPortalClient::packedAnswers()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    // Not a type the test server would pack once more.
    TestPortal::Answer answer = TestPortal::ok(body, "application/octet-stream");
    answer.headers = {{"Content-Encoding", encoding}};
    portal_->setAnswer(lessonPath, answer);
    const std::optional<LessonDay> day = client().lessonData(QStringLiteral("v")).lessons;
    QCOMPARE(day.has_value(), read);
    if (read)
        QCOMPARE(day->date, QStringLiteral("2020-03-02"));
}

void TestPortalClient::failedTransfers_data()
{
    QTest::addColumn<TestPortal::Answer>("answer");
    QTest::addColumn<Kind>("kind");
    TestPortal::Answer silent = TestPortal::ok(lessonJson, "application/json");
    // Far above both the 300 ms time-out and the 5000 ms limit in failedTransfers(), so waiting
    // for the answer would fail the test.
    silent.delayMs = 20000;
    QTest::newRow("no answer within the time-out") << silent << Kind::LessonData;
    TestPortal::Answer stalled = TestPortal::ok(lessonJson, "application/json");
    stalled.stallAfter = 20;
    stalled.stallMs = 20000;
    QTest::newRow("body stalls") << stalled << Kind::LessonData;
    TestPortal::Answer cut = TestPortal::ok(lessonJson, "application/json");
    cut.cutAfter = 20;
    QTest::newRow("body cut short") << cut << Kind::LessonData;
    // The page starts with a valid option, so it would be read if it were shorter. The padding
    // alone equals the cap, and the option text takes the body past it.
    TestPortal::Answer huge = TestPortal::ok("<option value=\"v\">2020-03-02</option>" +
                                                 QByteArray(int(PortalCall::maxBodyBytes), ' '),
                                             "text/html");
    QTest::newRow("body over the cap") << huge << Kind::DatePage;
    // Not a type the test server would pack once more.
    TestPortal::Answer bomb = TestPortal::ok(gzipBomb(1 << 30), "application/octet-stream");
    bomb.headers = {{"Content-Encoding", "gzip"}};
    QTest::newRow("gzip unpacking past the cap") << bomb << Kind::DatePage;
    TestPortal::Answer trickle = TestPortal::ok(lessonJson, "application/json");
    // One byte every 100 ms is about 10 bytes a second. The pauses stay below the 300 ms time-out,
    // but the whole JSON of well over 100 bytes would take more than 10 seconds, past the limit in
    // failedTransfers().
    trickle.chunkBytes = 1;
    trickle.chunkDelayMs = 100; // never silent for the time-out
    QTest::newRow("slower than the minimum speed") << trickle << Kind::LessonData;
    TestPortal::Answer elsewhere = TestPortal::ok("moved", "text/plain");
    elsewhere.status = 302;
    // A redirect may lead to another http address, as redirectToHttpIsFollowedWithTheHeaders()
    // shows, but not to a local file.
    elsewhere.headers = {{"Location", "file:///etc/hostname"}};
    QTest::newRow("redirect to file:") << elsewhere << Kind::Play;
}

void TestPortalClient::failedTransfers()
{
    QFETCH(TestPortal::Answer, answer);
    QFETCH(Kind, kind);
    portal_->setAnswer(pathOf(kind), answer);
    QElapsedTimer clock;
    clock.start();
    // The short time-out of 300 ms keeps the rows quick and leaves a wide margin to the 5 seconds
    // checked next.
    QVERIFY(!send(client(300), kind));
    QVERIFY2(clock.elapsed() < 5000, "the time-out must end a silent request");
    // Guards the packed row above all: its 1024 MiB of output must not be gathered in memory
    // before the cap is applied.
    QVERIFY2(peakMemoryMiB() < 200, qPrintable(QString::number(peakMemoryMiB())));
}

void TestPortalClient::connectionRefusedFails()
{
    Settings settings;
    // The address has to be read before the server is destroyed, which is also why client() cannot
    // be used here.
    settings.portalHost = portal_->hostPort();
    portal_.reset(); // nobody listens on that port any more
    QVERIFY(!PortalClient(network_.get(), settings).datePage(0).days.has_value());
}

void TestPortalClient::redirectToHttpIsFollowedWithTheHeaders()
{
    TestPortal::Answer moved = TestPortal::ok("moved", "text/plain");
    moved.status = 302;
    // The full address of the same server, so the second request is recorded there too and
    // lastHead() can show it.
    moved.headers = {{"Location", portal_->url(QStringLiteral("/elsewhere")).toUtf8()}};
    portal_->setAnswer(playPath, moved);
    portal_->setAnswer("/elsewhere",
                       TestPortal::ok(R"({"info":{"playurl":"x.mp4.m3u8"}})", "application/json"));
    QCOMPARE(client().playUrl(QStringLiteral("1")).playUrl,
             std::optional<QString>(QStringLiteral("x.mp4.m3u8")));
    QVERIFY(lastHead().startsWith("GET /elsewhere HTTP/1.1\r\n"));
    bool userAgent = false;
    // The header must be on the redirected request itself; having it on the first one is not
    // enough.
    for (const auto &header : headersOf(lastHead()))
        userAgent |= header.first == "user-agent" &&
                     header.second.startsWith("Mozilla/5.0 (Windows NT 10.0;");
    QVERIFY(userAgent);
}

void TestPortalClient::noCookieCarriesOver()
{
    TestPortal::Answer withCookie = TestPortal::ok(lessonJson, "application/json");
    withCookie.headers = {{"Set-Cookie", "session=abc; Path=/"}};
    portal_->setAnswer(lessonPath, withCookie);
    QVERIFY(client().lessonData(QStringLiteral("1")).lessons.has_value());
    // Each call makes a new client, but both share network_, so a cookie kept there would go out
    // with this second request.
    QVERIFY(client().lessonData(QStringLiteral("2")).lessons.has_value());
    QVERIFY(!lastHead().toLower().contains("cookie"));
}

// The application quits while a page is half in: the half is not read as the page.
void TestPortalClient::quittingMidAnswerIsAFailure()
{
    TestPortal::Answer answer = TestPortal::ok(
        "<select><option value=\"a\">2020-03-02</option><option value=\"b\">2020-03-03</option>"
        "</select>",
        "text/html");
    // The first option ends after 45 bytes, so the part received before the stall would read as a
    // page with one complete entry. That makes a half page easy to mistake for a whole one.
    answer.stallAfter = 50;
    answer.stallMs = 3000;
    portal_->setAnswer(datePath, answer);
    // Starts with a value, so that finding none at the end proves the request came back and
    // reported failure.
    std::optional<QList<DateEntry>> entries = QList<DateEntry>();
    Outcome outcome;
    const PortalClient portal = client();
    // The request starts from inside exec(), as it would in the running application. datePage()
    // returns its answer directly, so it has to wait right here while the event loop goes on
    // turning.
    QTimer::singleShot(0, [&] {
        const PortalAnswer answer = portal.datePage(0);
        entries = answer.days;
        outcome = answer.outcome;
    });
    // Fires while datePage() is still waiting, since the server stalls for 3000 ms. exec() cannot
    // return before the lambda above has finished, so entries and outcome are set by then.
    QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::exec();
    // Less than the 3000 ms stall and the 5000 ms time-out, so only the quitting can have ended
    // the request this early.
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(!entries);
    QVERIFY(outcome.cancelled());
}

void TestPortalClient::cancelReportsOnce_data()
{
    QTest::addColumn<bool>("askedAgain"); // at once, before the cancel is reported
    QTest::newRow("cancelled") << false;
    QTest::newRow("asked again") << true;
}

// A cancelled request reports once more, cancelled, from the event loop; when
// a request is asked before that, only the new one reports.
void TestPortalClient::cancelReportsOnce()
{
    QFETCH(bool, askedAgain);
    portal_->setAnswer(lessonPath, TestPortal::ok(lessonJson, "application/json"));
    Settings settings;
    settings.portalHost = portal_->hostPort();
    PortalCall call(network_.get(), settings);
    QList<Status> reports;
    // Collects the status of each report in order, so a doubled or missing one changes the list.
    connect(&call, &PortalCall::finished,
            [&](const PortalAnswer &answer) { reports << answer.outcome.status; });
    call.lessonData(QStringLiteral("v"));
    call.cancel();
    // cancel() must not report from within its own call; the report may come only once the event
    // loop turns.
    QVERIFY(reports.isEmpty());
    if (!askedAgain) {
        // Lets the event loop run until the cancel is reported. With askedAgain this is skipped,
        // so the next request goes out before the loop has had a turn.
        QTRY_COMPARE(reports.size(), 1);
    }
    call.lessonData(QStringLiteral("v"));
    QTRY_VERIFY(reports.contains(Status::Done));
    // Asked again at once, the cancelled request stays silent and the list is just Done. Otherwise
    // it is Cancelled followed by Done.
    QCOMPARE(reports, askedAgain ? QList<Status>{Status::Done}
                                 : QList<Status>({Status::Cancelled, Status::Done}));
    // Nothing under way: a cancel has nothing to report.
    const int before = reports.size();
    call.cancel();
    // Gives a report that was queued by mistake the chance to arrive before the size is compared.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(reports.size(), before);
}

// No widgets are needed; this main makes a QCoreApplication, the class whose loop
// quittingMidAnswerIsAFailure() runs and ends.
QTEST_GUILESS_MAIN(TestPortalClient)
#include "tst_portalclient.moc"
