/*
 * Runs whole lesson downloads against a local HTTP server and checks what they leave behind: the
 * video, the cache folder, the record and failure log, the console lines and the requests that
 * arrived. ServedLesson holds the server, a temporary root and the play URL answers; a test alters
 * what is served, builds a LessonFetch with make(), runs it to its end and then inspects. Other
 * tests take the parts alone: HttpGet for one transfer, RetriedGet for its retries, SegmentJoin
 * for the joined file. Served delays, client time-outs and the limits on elapsed time are tuned to
 * each other, so changing one means checking the rest.
 */
#include "download/lessonfetch.h"
#include "download/segmentsize.h"
#include "mux/segmentjoin.h"
#include "net/network.h"
#include "support/settings.h"
#include "testportal/testportal.h"
#include "tests/support/hlsmedia.h"
#include "tests/support/lessonrun.h"
#include "tests/support/packed.h"
#include "tests/support/peakmemory.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"
#include "window/mywindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

using Routes = QMap<QString, QByteArray>;
// Test data travels through QVariant, so the element type has to be declared before a QList of
// answers can be a column.
Q_DECLARE_METATYPE(TestPortal::Answer)

// Fetching whole lessons over HTTP on 127.0.0.1, with real segments made by
// ffmpeg, and the faults a fetch must survive.
class TestLessonFetch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fetch_data();
    void fetch();
    void segmentRetries_data();
    void segmentRetries();
    void minimumSpeed_data();
    void minimumSpeed();
    void bodyInPieces_data();
    void bodyInPieces();
    void windowCheckDown();
    void lessonFailures_data();
    void lessonFailures();
    void videoProven_data();
    void videoProven();
    void playLookups_data();
    void playLookups();
    void unwritableRoot();
    void cancel_data();
    void cancel();
    void cancelWhileThePlaylistLoads();
    void stepAtEachLine_data();
    void stepAtEachLine();
    void parallel_data();
    void parallel();
    void requestSequence_data();
    void requestSequence();
    void transientRetries_data();
    void transientRetries();
    void retryPauses_data();
    void retryPauses();
    void join_data();
    void join();
    void joinFailures_data();
    void joinFailures();
    void noCookieCarriesOver();
    void unwritableRecord_data();
    void unwritableRecord();
    void userFilesInCache_data();
    void userFilesInCache();
    void segmentWriteErrorSaysWhy();
};

namespace
{
// One lesson serves nearly all the tests. Its label ends with contentId, and the grade names the
// folder in the root that takes the video and log.txt.
const QString contentId = QStringLiteral("C1");
const QString label = QStringLiteral("2020-03-02-七年级-数学-因式分解-张老师C1");
const QString grade = QStringLiteral("七年级");
// Long enough that an answer on a busy machine never takes it for silence.
constexpr int shortTimeoutMs = 1500;
constexpr int stallMs = 3000; // well past the time-out, so a stall is one
// Short pauses between transient retries, so that six attempts take little time.
const RetryRule quickRetries{20, 30000};

// Indexes here count from 0, while console lines and .piece files count from 1: index 1 is 第2个分段
// and 2.piece. The answer is returned by value, so a test can change it without touching the
// shared media.
TestPortal::Answer segmentAnswer(int index)
{
    return TestPortal::ok(hlsMedia().segments.at(index), "video/mp2t");
}

// Two ways of falling silent for 3000 ms. With midBody the first 8000 bytes go out in 4096-byte
// chunks before the pause; otherwise the whole answer is late. A client with shortTimeoutMs (1500)
// gives up on both, while one with 5000 ms sits them out.
TestPortal::Answer stalled(int index, bool midBody)
{
    TestPortal::Answer answer = segmentAnswer(index);
    if (midBody) {
        answer.stallAfter = 8000;
        answer.stallMs = stallMs;
        answer.chunkBytes = 4096;
    } else {
        answer.delayMs = stallMs;
    }
    return answer;
}

// The exact console output of a lesson that needed no retry: two start lines, one per segment,
// then eight closing lines, so four segments give 14. The segment lines are expected in playlist
// order however many connections are used. The empty string is a blank line that is printed too.
QStringList successLines(const QString &lessonLabel, int segments)
{
    QStringList lines{QStringLiteral("开始下载:"), lessonLabel};
    for (int k = 1; k <= segments; ++k)
        lines << QStringLiteral("正在下载第%1个分段").arg(k);
    return lines << QStringLiteral("分段下载完成") << QStringLiteral("开始合并文件") << QString()
                 << QStringLiteral("合并文件完毕...") << QStringLiteral("开始写入下载记录：")
                 << lessonLabel << QStringLiteral("开始删除缓存TS文件...")
                 << QStringLiteral("删除完成...");
}

// `kept`: the lesson's cache folder was open, and its complete segments stay.
QStringList failureTail(bool kept)
{
    // unwritableRecord() takes the third of these lines by its index, so their order matters
    // outside this function as well.
    QStringList lines{QStringLiteral("下载失败"), QStringLiteral("开始写入下载记录："),
                      contentId + QStringLiteral("：下载失败")};
    if (kept)
        lines << QStringLiteral("已下载的分段留在 *");
    return lines;
}

// Lines equal, except that an expected line ending in "*" only gives the start.
bool linesMatch(const QStringList &got, const QStringList &expected)
{
    // The counts must agree, so a star stands for the rest of one line and cannot swallow further
    // lines.
    if (got.size() != expected.size())
        return false;
    for (int i = 0; i < got.size(); ++i) {
        const QString &want = expected.at(i);
        // The conditional picks the test for a mismatch. For "分段获取出错：*" the star is chopped off
        // and the line must start with what is left; without a star the two must be equal. A lone
        // "*" accepts whatever the line says.
        if (want.endsWith(QLatin1Char('*')) ? !got.at(i).startsWith(want.chopped(1))
                                            : got.at(i) != want)
            return false;
    }
    return true;
}

// The usual lesson's segment URIs: seg/<file>.
QStringList defaultUris()
{
    QStringList uris;
    for (const QString &name : hlsMedia().names)
        uris << QStringLiteral("seg/") + name;
    return uris;
}

// One lesson on the test server: its play URL answers come from a list, its
// segments are served below one folder by file name, or by "n=" for URIs
// that name no file.
struct ServedLesson {
    TestPortal portal;
    QTemporaryDir root;
    Network network{Settings()};
    // One entry for each lookup, in order, with nullopt for a lookup that failed. The last entry
    // is repeated for further lookups, so the list must not be empty when the fetch asks.
    QList<std::optional<QString>> playUrls;
    int lookups = 0;
    // Copied into the settings by make(), so it has to be set before that call.
    MinimumSpeed speed;

    // How segment i is served by the fallback, before it is sent.
    std::function<void(int i, TestPortal::Answer &)> shape;

    explicit ServedLesson(const QString &servedDir = QStringLiteral("/live/seg/"))
    {
        const QByteArray dir = servedDir.toUtf8();
        // An answer set for a path comes before this fallback, which is how a test replaces a
        // single segment and leaves the rest alone. The lambda keeps `this`, so the object has to
        // stay where it was built.
        portal.setFallback(
            [this, dir](const TestPortal::Request &request) -> std::optional<TestPortal::Answer> {
                if (!request.path.startsWith(dir))
                    return std::nullopt;
                const QByteArray rest = request.path.mid(dir.size());
                // Taken from the target, which still has its query. For /live/seg/x?n=2 the rest
                // of the path, "x", is no file name, and the number behind "?n=" (three
                // characters) picks segment 2. It has to end the target, since toInt() gives 0 for
                // text with anything behind the digits.
                const int n = request.target.indexOf("?n=");
                for (int i = 0; i < hlsMedia().names.size(); ++i) {
                    if (rest == hlsMedia().names.at(i).toUtf8() ||
                        (n >= 0 && request.target.mid(n + 3).toInt() == i)) {
                        TestPortal::Answer answer = segmentAnswer(i);
                        // The answer is made afresh for each request, so a change by `shape` holds
                        // for that request only; state that should last has to live in the lambda.
                        if (shape)
                            shape(i, answer);
                        return answer;
                    }
                }
                return std::nullopt;
            });
    }
    // Right only for the default servedDir.
    QByteArray segmentPath(int i) const { return "/live/seg/" + hlsMedia().names.at(i).toUtf8(); }
    void serve(const Routes &routes)
    {
        for (auto route = routes.begin(); route != routes.end(); ++route) {
            // A value that starts with "->" stands for a redirect: "->/moved/abc.mp4.m3u8" is sent
            // as a 302 with Location /moved/abc.mp4.m3u8. Other values are the text of a playlist.
            if (route.value().startsWith("->")) {
                TestPortal::Answer redirect;
                redirect.status = 302;
                redirect.headers = {{"Location", route.value().mid(2)}};
                portal.setAnswer(route.key().toUtf8(), redirect);
            } else {
                portal.setAnswer(route.key().toUtf8(),
                                 TestPortal::ok(route.value(), "application/vnd.apple.mpegurl"));
            }
        }
    }
    // The usual lesson: its playlist names the segments as seg/<file>.
    void serveDefault()
    {
        serve({{QStringLiteral("/live/abc.mp4.m3u8"), mediaPlaylist(defaultUris())}});
        // Replaces the whole list, so a test that wants other play URLs sets them after this call.
        playUrls = {portal.url(QStringLiteral("/live/abc.mp4.m3u8"))};
    }
    // The segments joined byte for byte, which these tests compare with what
    // was served; the MP4 file has tests of its own.
    std::unique_ptr<LessonFetch> make(int timeoutMs = 5000, int connections = 1)
    {
        // The settings are fixed here, but playUrls, lookups and shape are read later, when they
        // are needed, and may still change after this call. The fetch holds a pointer to `network`
        // and a callback holding `this`, so the ServedLesson must outlive it; the tests declare it
        // first for that order of destruction.
        Settings settings;
        settings.timeoutMs = timeoutMs;
        settings.connections = connections;
        settings.minimumSpeed = speed;
        settings.container = Settings::Container::Ts;
        return std::make_unique<LessonFetch>(
            &network, root.path(), settings,
            [this](const QString &id, const LessonFetch::PlayAnswer &answer) {
                // A failing QCOMPARE returns from the function it stands in. Inside a lambda of
                // its own it records the failure and the lookup is still answered, so the fetch is
                // not left waiting for a play URL.
                [&] { QCOMPARE(id, contentId); }();
                // Counts each lookup, also those past the end of the list: with two entries the
                // third lookup gets index 1 again, and `lookups` becomes 3.
                const int index = std::min(lookups++, int(playUrls.size()) - 1);
                answer(playUrls.at(index));
            });
    }
    QString gradeDir() const { return root.path() + QLatin1Char('/') + grade; }
    QString cacheDir() const { return root.path() + QStringLiteral("/cache"); }
    QString lessonDir() const { return cacheDir() + QLatin1Char('/') + contentId; }
    // The ending follows from the Ts container that make() sets.
    QString video() const { return gradeDir() + QLatin1Char('/') + label + QStringLiteral(".ts"); }
};
} // namespace

// What a failure case does to the served lesson before it is fetched.
using LessonFault = std::function<void(ServedLesson &)>;
Q_DECLARE_METATYPE(LessonFault)

void TestLessonFetch::initTestCase()
{
    // When initTestCase() fails, Qt Test runs none of the other test functions, so missing media
    // shows up as this one failure.
    QVERIFY2(hlsMedia().segments.size() >= 3, "ffmpeg made no HLS media");
}

void TestLessonFetch::fetch_data()
{
    QTest::addColumn<QString>("playPath");
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QString>("mediaPath"); // where the media playlist is served
    QTest::addColumn<QString>("uriForm");   // {N} file name, {i} index, {base} server
    QTest::addColumn<QString>("servedDir");
    QTest::addColumn<QString>("lessonLabel");
    QTest::addColumn<QString>("videoName"); // empty: shortened, checked by its limits

    const QString play = QStringLiteral("/live/abc.mp4.m3u8");
    const QString seg = QStringLiteral("/live/seg/");
    // A row's routes hold only what leads to the media playlist. fetch() makes that playlist
    // itself, filling the URI form once for each segment, and adds it at `media`.
    auto row = [&](const char *name, const QString &playPath, const Routes &routes,
                   const QString &media, const char *form, const QString &dir,
                   const QString &lessonLabel, const QString &video) {
        QTest::newRow(name) << playPath << routes << media << QString::fromUtf8(form) << dir
                            << lessonLabel << video;
    };
    const QString videoName = label + QStringLiteral(".ts");
    row("folder and name", play, {}, play, "seg/{N}", seg, label, videoName);
    row("queries, also after .mp4.m3u8", play + QStringLiteral("?token=x"), {}, play, "seg/{N}?t=5",
        seg, label, videoName);
    row("ffmpeg's bare names", play, {}, play, "{N}", QStringLiteral("/live/"), label, videoName);
    row("absolute URIs", play, {}, play, "{base}/media/{N}", QStringLiteral("/media/"), label,
        videoName);
    // Each URI has the same path and differs only in its query, so cache files named after the
    // path would fall on top of each other.
    row("one name for all", play, {}, play, "seg/x?n={i}", seg, label, videoName);
    row("dot-dot names", play, {}, play, "x/../seg/{N}", seg, label, videoName);
    // 400 bytes is more than the 255 that common file systems allow for one name, so the name
    // cannot be used for a cache file as it is. No file is served by that name either; the query
    // picks the segment.
    row("400-byte names", play, {}, play,
        QByteArray("seg/" + QByteArray(400, 'n') + "{i}.ts?n={i}").constData(), seg, label,
        videoName);
    // The double slash has to reach the server as written: a path folded to /live/seg/ would not
    // start with the served folder and find nothing.
    row("empty names", play, {}, play, "seg//{N}", QStringLiteral("/live/seg//"), label, videoName);
    // Segment URIs have to be resolved against the address reached after the redirect. They are
    // served below /moved/seg/ alone, so resolving them against the play URL would fail.
    row("redirected play URL", play, {{play, "->/moved/abc.mp4.m3u8"}},
        QStringLiteral("/moved/abc.mp4.m3u8"), "seg/{N}", QStringLiteral("/moved/seg/"), label,
        videoName);
    // The variant of the higher bandwidth must be taken. The lower one has a playlist as well, but
    // its one segment is not served, so choosing it fails the lesson.
    row("master playlist", play,
        {{play, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200000\nlo/index.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=900000\nhi/index.m3u8\n"},
         {QStringLiteral("/live/lo/index.m3u8"), "#EXTM3U\n#EXTINF:1,\nnothing.ts\n"}},
        QStringLiteral("/live/hi/index.m3u8"), "seg/{N}", QStringLiteral("/live/hi/seg/"), label,
        videoName);
    // Both separators are dropped from the file name, while the console and ydown.txt keep the
    // label as given; fetch() compares those with lessonLabel.
    row("label with / and \\", play, {}, play, "seg/{N}", seg,
        QStringLiteral("2020-03-02-七年级-语文/阅读\\写作-李老师C1"),
        QStringLiteral("2020-03-02-七年级-语文阅读写作-李老师C1.ts"));
    // The repeated character takes three bytes in UTF-8, so 100 of them make 300 bytes, past the
    // usual limit of 255 for a name. The empty video name tells fetch() to check the shortened
    // name by its size and ending.
    row("label too long for the file system", play, {}, play, "seg/{N}", seg,
        QStringLiteral("2020-03-02-七年级-数学-") + QString(100, QChar(0x6570)) +
            QStringLiteral("-张老师C1"),
        QString());
}

void TestLessonFetch::fetch()
{
    QFETCH(QString, playPath);
    QFETCH(Routes, routes);
    QFETCH(QString, mediaPath);
    QFETCH(QString, uriForm);
    QFETCH(QString, servedDir);
    QFETCH(QString, lessonLabel);
    QFETCH(QString, videoName);

    ServedLesson lesson(servedDir);
    QStringList uris;
    for (int i = 0; i < hlsMedia().names.size(); ++i)
        uris << QString(uriForm)
                    .replace(QStringLiteral("{N}"), hlsMedia().names.at(i))
                    .replace(QStringLiteral("{i}"), QString::number(i))
                    .replace(QStringLiteral("{base}"), lesson.portal.url(QString()));
    routes.insert(mediaPath, mediaPlaylist(uris));
    lesson.serve(routes);
    lesson.playUrls = {lesson.portal.url(playPath)};

    // An earlier video of the same name is replaced.
    QVERIFY(QDir().mkpath(lesson.gradeDir()));
    // The shortened name is not known beforehand, so that row starts without an earlier video.
    if (!videoName.isEmpty())
        writeFile(lesson.gradeDir() + QLatin1Char('/') + videoName, "earlier");

    const std::unique_ptr<LessonFetch> fetch = lesson.make(5000, Settings::defaultConnections);
    QList<QPair<int, qint64>> progress;
    QObject::connect(fetch.get(), &LessonFetch::progress,
                     [&](int completed, int count, qint64 bytes) {
                         QCOMPARE(count, hlsMedia().segments.size());
                         progress.append({completed, bytes});
                     });
    ConsoleCapture console;
    const Outcome outcome = runLesson(*fetch, contentId, lessonLabel, grade);
    QVERIFY2(outcome.ok(), qPrintable(console.lines.join(QLatin1Char('|'))));

    QCOMPARE(console.lines, successLines(lessonLabel, hlsMedia().segments.size()));
    QCOMPARE(lesson.lookups, 1);
    QStringList videos = folderEntries(lesson.gradeDir());
    QCOMPARE(videos.size(), 1);
    if (videoName.isEmpty()) {
        // The size is counted in UTF-8 bytes, not characters, and the content id at the end has to
        // survive the shortening.
        QVERIFY(videos.first().toUtf8().size() <= 244);
        QVERIFY(videos.first().endsWith(contentId + QStringLiteral(".ts")));
        // From here on the name that was found stands in for the expected one, so the checks below
        // serve both kinds of row.
        videoName = videos.first();
    }
    QCOMPARE(videos.first(), videoName);
    const QString video = lesson.gradeDir() + QLatin1Char('/') + videoName;
    QCOMPARE(readAll(video), hlsMedia().joined());
    QVERIFY(qAbs(probeDuration(video) - 4.0) < 0.5);
    QCOMPARE(readAll(lesson.root.path() + QStringLiteral("/ydown.txt")),
             lessonLabel.toUtf8() + '\n');
    // The cache folder itself stays after a finished lesson, but nothing is left in it.
    QVERIFY(QFileInfo(lesson.cacheDir()).isDir());
    QCOMPARE(folderEntries(lesson.cacheDir()), QStringList());

    // The first report comes before a byte has arrived, and the last one counts all segments and
    // all their bytes. In between neither number may go back, though several segments arrive at
    // once.
    QCOMPARE(progress.first(), qMakePair(0, qint64(0)));
    QCOMPARE(progress.last(),
             qMakePair(int(hlsMedia().segments.size()), qint64(hlsMedia().joined().size())));
    for (int i = 1; i < progress.size(); ++i) {
        QVERIFY(progress.at(i).first >= progress.at(i - 1).first);
        QVERIFY(progress.at(i).second >= progress.at(i - 1).second);
    }
}

void TestLessonFetch::segmentRetries_data()
{
    // The answers are given in turn and the last one repeats, so a single `silent` is enough for
    // six time-outs. An `ok` behind an answer that must not be retried would turn a wrong retry
    // into a visible success.
    QTest::addColumn<QList<TestPortal::Answer>>("answers");
    QTest::addColumn<int>("resets");      // requests first answered by a reset
    QTest::addColumn<bool>("closedPort"); // nothing listens at the segment's port
    // For a saved segment this is the number of attempts that failed, but at least 1: saved on the
    // first or second attempt gives 1, on the fourth 3. For a segment given up it is the number of
    // attempts made: 1 for a 404, 6 after six failures.
    QTest::addColumn<int>("counter");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<QStringList>("lines"); // a line ending in "*" gives its start only
    QTest::addColumn<int>("requests");
    const TestPortal::Answer ok = segmentAnswer(1);
    const TestPortal::Answer silent = stalled(1, false);
    const TestPortal::Answer stall = stalled(1, true);
    TestPortal::Answer missing;
    missing.status = 404;
    missing.body = "no such segment";
    TestPortal::Answer cut = ok;
    // The body ends after 10000 bytes, short of the length that was announced, which makes it a
    // transient failure and not a shorter segment.
    cut.cutAfter = 10000;
    auto status = [](int code) {
        TestPortal::Answer answer;
        answer.status = code;
        answer.body = "busy";
        return answer;
    };
    // A time-out on attempt k prints the line for k - 1, and the first attempt prints none. So one
    // time-out is silent, three give two lines and six give all five.
    const QStringList reloads =
        strings({"Reloading for 1 time", "Reloading for 2 times", "Reloading for 3 times",
                 "Reloading for 4 times", "Reloading for 5 times"});
    auto retrying = [](int attempt, const char *cause) {
        return QStringLiteral("重新请求分段（第%1次，共6次）：").arg(attempt) +
               QString::fromUtf8(cause);
    };
    using Answers = QList<TestPortal::Answer>;

    QTest::newRow("first attempt")
        << Answers{ok} << 0 << false << 1 << true << false << QStringList() << 1;
    // The client unpacks it; the announced length is the packed one.
    TestPortal::Answer packed = ok;
    packed.body = gzipped(ok.body);
    packed.headers = {{"Content-Encoding", "gzip"}};
    QTest::newRow("gzip-encoded") << Answers{packed} << 0 << false << 1 << true << false
                                  << QStringList() << 1;
    QTest::newRow("time-out once")
        << Answers{silent, ok} << 0 << false << 1 << true << false << QStringList() << 2;
    QTest::newRow("stall in the body once, rewritten from the start")
        << Answers{stall, ok} << 0 << false << 1 << true << false << QStringList() << 2;
    QTest::newRow("third retry") << Answers{silent, stall, silent, ok} << 0 << false << 3 << true
                                 << false << QStringList(reloads.mid(0, 2)) << 4;
    QTest::newRow("fifth retry") << Answers{silent, silent, silent, silent, silent, ok} << 0
                                 << false << 5 << true << false << QStringList(reloads.mid(0, 4))
                                 << 6;
    QTest::newRow("six time-outs")
        << Answers{silent} << 0 << false << 6 << false << true << reloads << 6;
    QTest::newRow("404, not retried")
        << Answers{missing, ok} << 0 << false << 1 << false << false << QStringList() << 1;
    QTest::newRow("403, not retried")
        << Answers{status(403), ok} << 0 << false << 1 << false << false << QStringList() << 1;
    QTest::newRow("503, then saved") << Answers{status(503), ok} << 0 << false << 1 << true << false
                                     << QStringList{retrying(2, "HTTP状态503")} << 2;
    QTest::newRow("408, then saved") << Answers{status(408), ok} << 0 << false << 1 << true << false
                                     << QStringList{retrying(2, "HTTP状态408")} << 2;
    QTest::newRow("429, then saved") << Answers{status(429), ok} << 0 << false << 1 << true << false
                                     << QStringList{retrying(2, "HTTP状态429")} << 2;
    QTest::newRow("cut short of its length, then saved")
        << Answers{cut, ok} << 0 << false << 1 << true << false << QStringList{retrying(2, "*")}
        << 2;
    // Qt itself asks once more after a reset before any answer; the second reaches us.
    QTest::newRow("reset twice, then saved")
        << Answers{ok} << 2 << false << 1 << true << false << QStringList{retrying(2, "*")} << 1;
    // Time-outs and transient failures share the six attempts and their lines.
    QTest::newRow("time-out, 503, time-out, saved")
        << Answers{silent, status(503), silent, ok} << 0 << false << 3 << true << false
        << QStringList{retrying(3, "HTTP状态503"), reloads.at(1)} << 4;
    QTest::newRow("500 six times")
        << Answers{status(500)} << 0 << false << 6 << false << false
        << QStringList{retrying(2, "HTTP状态500"), retrying(3, "HTTP状态500"),
                       retrying(4, "HTTP状态500"), retrying(5, "HTTP状态500"),
                       retrying(6, "HTTP状态500")}
        << 6;
    // The portal is never asked here, so it has no answers and counts no requests.
    QTest::newRow("refused six times")
        << Answers{} << 0 << true << 6 << false << false
        << QStringList{retrying(2, "*"), retrying(3, "*"), retrying(4, "*"), retrying(5, "*"),
                       retrying(6, "*")}
        << 0;
}

void TestLessonFetch::segmentRetries()
{
    QFETCH(QList<TestPortal::Answer>, answers);
    QFETCH(int, resets);
    QFETCH(bool, closedPort);
    QFETCH(int, counter);
    QFETCH(bool, saved);
    QFETCH(bool, timedOut);
    QFETCH(QStringList, lines);
    QFETCH(int, requests);
    TestPortal portal;
    portal.setAnswers("/s.ts", answers);
    portal.resetNext("/s.ts", resets);
    QUrl url(portal.url(QStringLiteral("/s.ts")));
    // Listening once gets a free port from the system. The server is destroyed at the end of this
    // block, so nobody listens at that port when the fetch connects and each attempt is refused.
    if (closedPort) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url.setPort(closed.serverPort());
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ts"));
    writeFile(file, QByteArray(100000, 'x')); // longer than the segment: must not survive

    Network network{Settings()};
    ConsoleCapture console;
    // With a first pause of 20 ms that doubles each time, the five pauses come to 20 + 40 + 80 +
    // 160 + 320 = 620 ms; the time-outs take up most of the longer rows.
    RetriedGet get(&network, shortTimeoutMs, MinimumSpeed(), quickRetries);
    get.setWhat(QStringLiteral("分段"), true);
    QFile into(file);
    const RetriedGet::Result result = runGet(get, url, into, maxSegmentBytes);
    QCOMPARE(result.counter, counter);
    QCOMPARE(result.outcome.ok(), saved);
    QCOMPARE(result.outcome.timedOut(), timedOut);
    QVERIFY2(linesMatch(console.lines, lines), qPrintable(console.lines.join(QLatin1Char('|'))));
    // Requests that were met with a reset are not counted, which is why the row with two resets
    // expects 1.
    QCOMPARE(portal.count("/s.ts"), requests);
    if (saved)
        QCOMPARE(readAll(file), hlsMedia().segments.at(1));
}

void TestLessonFetch::minimumSpeed_data()
{
    QTest::addColumn<int>("chunkBytes");
    QTest::addColumn<int>("chunkDelayMs");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("saved");
    // The first two rows come to about 10 and 667 bytes a second, below the 1024 asked for,
    // without ever being silent for the time-out of 1500 ms. The third comes to about 40 KiB a
    // second. In the last row the head is 300 ms late, which is still inside the 500 ms window.
    QTest::newRow("1 byte every 100 ms") << 1 << 100 << 0 << false;
    QTest::newRow("200 bytes every 300 ms") << 200 << 300 << 0 << false;
    QTest::newRow("4 KiB every 100 ms") << 4096 << 100 << 0 << true;
    QTest::newRow("late head, then at full speed") << 64 * 1024 << 0 << 300 << true;
}

// Below 1 KiB/s over a window of 500 ms (longer than the time-out), a
// transfer that never falls silent counts as timed out all the same.
void TestLessonFetch::minimumSpeed()
{
    QFETCH(int, chunkBytes);
    QFETCH(int, chunkDelayMs);
    QFETCH(int, delayMs);
    QFETCH(bool, saved);
    TestPortal portal;
    TestPortal::Answer answer = segmentAnswer(0);
    answer.chunkBytes = chunkBytes;
    answer.chunkDelayMs = chunkDelayMs;
    answer.delayMs = delayMs;
    portal.setAnswer("/s.ts", answer);
    Network network{Settings()};
    HttpGet http(&network, shortTimeoutMs, {1024, 500});
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    const HttpGet::Result result = awaitFinished(&http, &HttpGet::finished, [&] {
        http.start(QUrl(portal.url(QStringLiteral("/s.ts"))), &body);
    });
    QCOMPARE(result.outcome.ok(), saved);
    // A transfer that is too slow has to be reported as a time-out, not as some other failure,
    // because RetriedGet treats the two differently in its lines.
    QCOMPARE(result.outcome.timedOut(), !saved);
    if (saved)
        QCOMPARE(body.data(), hlsMedia().segments.at(0));
}

// Bodies larger than what is held before a write, whole or packed or cut
// out of a larger answer, arrive byte for byte; one that trickles in is
// reported as it comes, not only at its end.
void TestLessonFetch::bodyInPieces_data()
{
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<bool>("packed");
    QTest::addColumn<bool>("ranges"); // the server answers a range request with 206
    QTest::addColumn<qint64>("rangeOffset");
    QTest::addColumn<qint64>("rangeLength"); // -1: the whole body
    QTest::addColumn<int>("chunkDelayMs");
    const int mebibyte = 1024 * 1024;
    QTest::newRow("three and a bit MiB")
        << 3 * mebibyte + 17 << false << true << qint64(0) << qint64(-1) << 0;
    QTest::newRow("packed") << 3 * mebibyte + 17 << true << true << qint64(0) << qint64(-1) << 0;
    // The range starts 5 bytes before the first MiB mark and ends 5 bytes after the second:
    // 1048571 + 1048586 = 2097157. It therefore crosses both marks.
    QTest::newRow("range across buffers, 206")
        << 3 * mebibyte + 17 << false << true << qint64(mebibyte - 5) << qint64(mebibyte + 10) << 0;
    // The server ignores the range and sends the whole body, so the client itself has to drop what
    // lies before and after it.
    QTest::newRow("range across buffers, out of a whole answer")
        << 3 * mebibyte + 17 << false << false << qint64(mebibyte - 5) << qint64(mebibyte + 10)
        << 0;
    QTest::newRow("trickling") << 64 * 1024 << false << true << qint64(0) << qint64(-1) << 60;
}

void TestLessonFetch::bodyInPieces()
{
    QFETCH(int, bodyBytes);
    QFETCH(bool, packed);
    QFETCH(bool, ranges);
    QFETCH(qint64, rangeOffset);
    QFETCH(qint64, rangeLength);
    QFETCH(int, chunkDelayMs);
    QByteArray bytes(bodyBytes, Qt::Uninitialized);
    // k * 131 alone repeats every 256 bytes; the XOR with k >> 9 changes the pattern each 512
    // bytes, so that it repeats only after 128 KiB. Bytes lost, doubled or moved by less than that
    // show up. At 3 MiB the product is about 412 million, which still fits an int.
    for (int k = 0; k < bodyBytes; ++k)
        bytes[k] = char((k * 131) ^ (k >> 9));
    TestPortal portal;
    TestPortal::Answer answer = TestPortal::ok(packed ? gzipped(bytes) : bytes, "video/mp2t");
    if (packed)
        answer.headers = {{"Content-Encoding", "gzip"}};
    answer.ranges = ranges;
    if (chunkDelayMs > 0) {
        answer.chunkBytes = 4096;
        answer.chunkDelayMs = chunkDelayMs;
    }
    portal.setAnswer("/b.ts", answer);
    Network network{Settings()};
    HttpGet http(&network, 5000);
    HttpGet::Options options;
    options.acceptEncoding = packed ? "gzip" : "identity";
    options.rangeOffset = rangeOffset;
    options.rangeLength = rangeLength;
    http.setOptions(options);
    QList<qint64> reported;
    QObject::connect(&http, &HttpGet::progress, [&](qint64 written) { reported << written; });
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    const HttpGet::Result result = awaitFinished(&http, &HttpGet::finished, [&] {
        http.start(QUrl(portal.url(QStringLiteral("/b.ts"))), &body);
    });
    QVERIFY(result.outcome.ok());
    // bytes.mid() gives the same cut that the client must deliver, whether the server made it or
    // the client had to.
    const QByteArray wanted =
        rangeLength < 0 ? bytes : bytes.mid(int(rangeOffset), int(rangeLength));
    // The sizes are compared on their own because a failure then prints both numbers, which the
    // plain == below does not.
    QCOMPARE(body.data().size(), wanted.size());
    QVERIFY(body.data() == wanted);
    QVERIFY(!reported.isEmpty());
    // Progress counts the bytes written to the device, so after unpacking and after cutting out
    // the range, not those that came over the wire.
    QCOMPARE(reported.last(), qint64(wanted.size()));
    // 16 chunks 60 ms apart: each is reported as it comes.
    if (chunkDelayMs > 0)
        QVERIFY2(reported.size() >= 4, qPrintable(QString::number(reported.size())));
}

void TestLessonFetch::windowCheckDown()
{
    Settings settings;
    settings.timeoutMs = shortTimeoutMs;
    TestPortal portal;
    // The first request times out and the second is answered, so check_down() returns 1 as for a
    // segment saved at once.
    portal.setAnswers("/once.ts", {stalled(0, false), segmentAnswer(0)});
    // The one answer repeats, so all six attempts time out and check_down() returns 6.
    portal.setAnswer("/late.ts", stalled(0, false));
    QTemporaryDir dir;
    MyWindow window(settings);
    ConsoleCapture console;
    QCOMPARE(window.check_down(portal.url(QStringLiteral("/once.ts")),
                               dir.filePath(QStringLiteral("a"))),
             1);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("a"))), hlsMedia().segments.at(0));
    QCOMPARE(window.check_down(portal.url(QStringLiteral("/late.ts")),
                               dir.filePath(QStringLiteral("b"))),
             6);
    // 7 stands for a failure that is not a time-out: here an address the server has no answer for,
    // below a URL that is not HTTP.
    QCOMPARE(window.check_down(portal.url(QStringLiteral("/gone.ts")),
                               dir.filePath(QStringLiteral("c"))),
             7);
    QCOMPARE(window.check_down(QStringLiteral("file:///etc/hostname"),
                               dir.filePath(QStringLiteral("d"))),
             7);
    // All five come from /late.ts, "Reloading for 1 time" to "for 5 times". A single time-out
    // prints nothing, and neither do the two failures that return 7.
    QCOMPARE(console.lines.size(), 5);
}

void TestLessonFetch::videoProven_data()
{
    QTest::addColumn<int>("junkAnswers"); // how many times segment 3 comes with zeros behind it
    QTest::addColumn<bool>("recorded");
    QTest::newRow("junk once: the segment fetched again") << 1 << true;
    // 100 is more than the fetch may ask for, so each answer for the segment carries the junk.
    QTest::newRow("junk every time: not recorded") << 100 << false;
}

// A segment that starts right and goes on with 8 MiB of zeros passes the
// check of each piece, but not the proof of the video read back: the video
// does not take its name, that segment is fetched again once, and a lesson
// whose video still fails is not recorded, its cause naming the segment.
void TestLessonFetch::videoProven()
{
    QFETCH(int, junkAnswers);
    QFETCH(bool, recorded);
    ServedLesson lesson;
    lesson.serveDefault();
    // The server calls the lambda for its requests while the test runs, so the count is atomic.
    // std::function needs a copyable lambda, which an atomic member would prevent, hence the
    // shared pointer.
    const auto junkLeft = std::make_shared<std::atomic<int>>(junkAnswers);
    lesson.shape = [junkLeft](int i, TestPortal::Answer &answer) {
        // The index is tested first, so only requests for the third segment use up the count.
        // Starting at 1, the first request sees 1 and gets the junk; the second sees 0 and gets
        // the segment as it is.
        if (i == 2 && (*junkLeft)-- > 0)
            answer.body += QByteArray(8 << 20, '\0');
    };
    QVERIFY(QDir().mkpath(lesson.gradeDir()));
    writeFile(lesson.video(), "earlier");
    const std::unique_ptr<LessonFetch> fetch = lesson.make();
    fetch->setRetryRule(quickRetries);
    ConsoleCapture console;
    const Outcome outcome = runLesson(*fetch, contentId, label, grade);
    const QString lines = console.lines.join(QLatin1Char('|'));
    QCOMPARE(outcome.ok(), recorded);
    // Both rows print this, also the one that ends well: the first video fails its proof in each
    // of them.
    QVERIFY2(lines.contains(QStringLiteral("视频核验未通过：")), qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("；重新下载第3个分段")), qPrintable(lines));
    int asked = 0;
    for (const TestPortal::Request &request : lesson.portal.requests())
        asked += request.path == lesson.segmentPath(2) ? 1 : 0;
    // One fetch and one repeat. When the repeat brings junk again the lesson fails and does not
    // ask a third time.
    QCOMPARE(asked, 2);
    if (recorded) {
        QCOMPARE(readAll(lesson.video()), hlsMedia().segments.join());
        QCOMPARE(readAll(lesson.root.path() + QStringLiteral("/ydown.txt")),
                 (label + "\n").toUtf8());
        return;
    }
    QVERIFY2(outcome.cause.startsWith(QStringLiteral("视频核验未通过：")) &&
                 outcome.cause.contains(QStringLiteral("第3段")),
             qPrintable(outcome.cause));
    QCOMPARE(readAll(lesson.video()), QByteArray("earlier"));
    // "<missing>" is what readAll() gives for a file that does not exist.
    QCOMPARE(readAll(lesson.root.path() + QStringLiteral("/ydown.txt")), QByteArray("<missing>"));
    // The segment at fault goes; the others stay for the next attempt.
    QVERIFY(!QFile::exists(lesson.lessonDir() + QStringLiteral("/3.piece")));
    QCOMPARE(readAll(lesson.lessonDir() + QStringLiteral("/2.piece")), hlsMedia().segments.at(1));
}

void TestLessonFetch::lessonFailures_data()
{
    QTest::addColumn<LessonFault>("fault");
    QTest::addColumn<int>("connections");    // above 1, the other segments take 3 s to answer
    QTest::addColumn<QStringList>("middle"); // lines between the start lines and the failure
    // -1 when the lesson fails before its segments. lessonFailures() also takes 0 or more to mean
    // that the lesson's cache folder was opened and is kept.
    QTest::addColumn<int>("lastRequested");  // index of the last segment asked for
    const QStringList first2 = strings({"正在下载第1个分段", "正在下载第2个分段"});
    // The last time-out names the segment and its cause, as any failure does.
    const QStringList sixTimeOuts =
        first2 + strings({"Reloading for 1 time", "Reloading for 2 times", "Reloading for 3 times",
                          "Reloading for 4 times", "Reloading for 5 times", "分段获取出错：*"});
    const QStringList secondFails = first2 + strings({"分段获取出错：*"});
    // Five lines for six attempts: each names the attempt about to start, so the numbers run from
    // 2 to 6.
    QStringList retries;
    for (int attempt = 2; attempt <= 6; ++attempt)
        retries << QStringLiteral("重新请求第2个分段（第%1次，共6次）：*").arg(attempt);
    const QStringList secondFailsSixTimes = first2 + retries + strings({"分段获取出错：*"});
    // The second segment answered with `answer`.
    const auto secondAnswers = [](const TestPortal::Answer &answer) -> LessonFault {
        // The lambda keeps its own copy of the answer, since it runs in lessonFailures(), long
        // after this function has returned.
        return [answer](ServedLesson &lesson) {
            lesson.portal.setAnswer(lesson.segmentPath(1), answer);
        };
    };
    // The media playlist of the usual segments, `change` made to their URIs.
    const auto playlistOf = [](const std::function<void(QStringList &)> &change) -> LessonFault {
        // Runs after serveDefault() and puts another playlist at the same path; the play URL stays
        // the usual one.
        return [change](ServedLesson &lesson) {
            QStringList uris = defaultUris();
            change(uris);
            lesson.serve({{QStringLiteral("/live/abc.mp4.m3u8"), mediaPlaylist(uris)}});
        };
    };
    // The second segment as a packed body past the segment cap.
    const auto packedPastTheCap = [&](const QByteArray &encoding) {
        TestPortal::Answer bomb = segmentAnswer(1);
        // The body is a gzip stream of 1 GiB and one byte whichever encoding the header names.
        // Under "gzip" it fails while being unpacked; under "br" it fails because that encoding is
        // not accepted.
        bomb.body = gzipBomb((qint64(1) << 30) + 1);
        bomb.headers = {{"Content-Encoding", encoding}};
        return secondAnswers(bomb);
    };
    const LessonFault serverError = secondAnswers(TestPortal::Answer{500});

    QTest::newRow("six time-outs") << secondAnswers(stalled(1, false)) << 1 << sixTimeOuts << 1;
    QTest::newRow("trickling: slower than the minimum speed")
        << LessonFault([](ServedLesson &lesson) {
               TestPortal::Answer trickle = segmentAnswer(1);
               // One byte every 100 ms is 10 bytes a second against the 1024 asked for over 500
               // ms. Each attempt ends as a time-out, so the lines are those of the row above.
               trickle.chunkBytes = 1;
               trickle.chunkDelayMs = 100; // never silent for the time-out
               lesson.portal.setAnswer(lesson.segmentPath(1), trickle);
               lesson.speed = {1024, 500};
           })
        << 1 << sixTimeOuts << 1;
    QTest::newRow("404") << secondAnswers(TestPortal::Answer{404}) << 1 << secondFails << 1;
    TestPortal::Answer huge500{500};
    // A status of 500 is retried whatever its body. The body is there for the check of peak memory
    // in lessonFailures(), which would fail if it were collected.
    huge500.padBytes = qint64(1) << 30;
    QTest::newRow("500 with a 1 GiB body, six times")
        << secondAnswers(huge500) << 1 << secondFailsSixTimes << 1;
    QTest::newRow("gzip unpacking past the segment cap")
        << packedPastTheCap("gzip") << 1 << secondFails << 1;
    TestPortal::Answer tooLarge = segmentAnswer(1);
    tooLarge.padBytes = qint64(1) << 30;
    QTest::newRow("segment larger than the cap")
        << secondAnswers(tooLarge) << 1 << secondFails << 1;
    QTest::newRow("encoding not understood") << packedPastTheCap("br") << 1 << secondFails << 1;
    QTest::newRow("404 on the last segment")
        << LessonFault([](ServedLesson &lesson) {
               lesson.portal.setAnswer(lesson.segmentPath(hlsMedia().names.size() - 1),
                                       TestPortal::Answer{404});
           })
        << 1
        << strings({"正在下载第1个分段", "正在下载第2个分段", "正在下载第3个分段",
                    "正在下载第4个分段", "分段获取出错：*"})
        << 3;
    TestPortal::Answer cut = segmentAnswer(1);
    cut.cutAfter = 10000;
    QTest::newRow("cut short six times") << secondAnswers(cut) << 1 << secondFailsSixTimes << 1;
    QTest::newRow("500 six times") << serverError << 1 << secondFailsSixTimes << 1;
    // The line for the second segment is printed, but the URI is turned down before a request is
    // made, so the last segment asked for is the first, index 0.
    QTest::newRow("file: segment URI")
        << playlistOf([](QStringList &uris) { uris[1] = QStringLiteral("file:///etc/hostname"); })
        << 1 << first2 + strings({"分段获取出错：file:*"}) << 0;
    // Here the segment's own address is asked for, index 1, and the fetch ends at the redirect
    // without following or retrying it.
    QTest::newRow("segment redirected to file:") << LessonFault([](ServedLesson &lesson) {
        lesson.serve({{QString::fromUtf8(lesson.segmentPath(1)), "->file:///etc/hostname"},
                      {QStringLiteral("/live/abc.mp4.m3u8"), mediaPlaylist(defaultUris())}});
    }) << 1 << secondFails << 1;
    // A folder called 2.piece stands where the second segment would be written. The request still
    // goes out, and the failure is that of the file, so it is not retried.
    QTest::newRow("unwritable cache file") << LessonFault([](ServedLesson &lesson) {
        QVERIFY(QDir().mkpath(lesson.lessonDir() + QStringLiteral("/2.piece")));
    }) << 1 << first2 + strings({"无法写入文件 *"})
                                           << 1;
    QTest::newRow("empty media playlist") << LessonFault([](ServedLesson &lesson) {
        lesson.serve({{QStringLiteral("/live/abc.mp4.m3u8"), mediaPlaylist({})}});
    }) << 1 << strings({"播放列表中没有分段：*"})
                                          << -1;
    // The tag sits on the line before the first URI, so by the rules of HLS it covers that segment
    // and those after it. The playlist is refused as a whole before a segment is requested.
    QTest::newRow("SAMPLE-AES: the method named, nothing fetched")
        << playlistOf([](QStringList &uris) {
               uris[0] = QStringLiteral("#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k.key\"\n") + uris[0];
           })
        << 1 << strings({"不支持此播放列表：分段以不支持的SAMPLE-AES方式加密"}) << -1;
    // One segment marked as a gap is enough to refuse the lesson; index 2 is named as the third.
    QTest::newRow("a gap in the lesson")
        << playlistOf([](QStringList &uris) { uris[2] = QStringLiteral("#EXT-X-GAP\n") + uris[2]; })
        << 1 << strings({"不支持此播放列表：第3个分段标为空缺（GAP）"}) << -1;
    // Small on the wire, but 8 MiB once unpacked, so the cap has to be applied to the unpacked
    // bytes.
    TestPortal::Answer playlistBomb =
        TestPortal::ok(gzipBomb(8 << 20), "application/vnd.apple.mpegurl");
    playlistBomb.headers = {{"Content-Encoding", "gzip"}};
    QTest::newRow("gzip playlist unpacking past the cap")
        << LessonFault([playlistBomb](ServedLesson &lesson) {
               lesson.portal.setAnswer("/live/abc.mp4.m3u8", playlistBomb);
           })
        << 1 << strings({"无法读取播放列表：*"}) << -1;
    // The whole playlist is refused for this one URI; the other segments are not fetched.
    QTest::newRow("NUL in a playlist URI") << playlistOf([](QStringList &uris) {
        uris[1] += QChar(0) + QStringLiteral("/../../") + hlsMedia().names.at(0);
    }) << 1 << strings({"无法读取播放列表：*"})
                                           << -1;
    QTest::newRow("playlist not found") << LessonFault([](ServedLesson &lesson) {
        lesson.playUrls = {lesson.portal.url(QStringLiteral("/live/gone.mp4.m3u8"))};
    }) << 1 << strings({"无法读取播放列表：*"})
                                        << -1;
    // The address ends in .mp4.m3u8 and so passes the lookup. It is refused only when the playlist
    // is to be read, which is why the start lines are still expected.
    QTest::newRow("play URL not http") << LessonFault([](ServedLesson &lesson) {
        lesson.playUrls = {QStringLiteral("file:///tmp/x.mp4.m3u8")};
    }) << 1 << strings({"无法读取播放列表：*"})
                                       << -1;
    // The first segment is still in flight: it is aborted, nothing after the
    // failing one is taken up, and the failure path runs once. The 404 waits
    // a little, so the first segment's request reaches the server before
    // this answer ends the lesson.
    TestPortal::Answer lateNotFound{404};
    lateNotFound.delayMs = 500;
    QTest::newRow("404 while another is in flight")
        << secondAnswers(lateNotFound) << 2 << secondFails << 1;
    QTest::newRow("500 six times while another is in flight")
        << serverError << 2 << secondFailsSixTimes << 1;
}

void TestLessonFetch::lessonFailures()
{
    QFETCH(LessonFault, fault);
    QFETCH(int, connections);
    QFETCH(QStringList, middle);
    QFETCH(int, lastRequested);
    ServedLesson lesson;
    lesson.serveDefault();
    constexpr int othersMs = 3000; // longer than the whole failure takes
    // The failing segment has an answer of its own, which comes before the fallback, so this delay
    // falls on the other segments only.
    if (connections > 1)
        lesson.shape = [](int, TestPortal::Answer &answer) { answer.delayMs = othersMs; };
    fault(lesson);
    // A QVERIFY inside a fault returns only from the fault's lambda. Without this check the test
    // would go on with a lesson that was not set up.
    if (QTest::currentTestFailed())
        return;
    // What the fault put in the cache folder before the fetch, such as a
    // folder in the way of a segment.
    const QStringList before = folderEntries(lesson.lessonDir());
    // An earlier video of the same name stays as it was.
    QVERIFY(QDir().mkpath(lesson.gradeDir()));
    writeFile(lesson.video(), "earlier");

    // The segments kept waiting must not time out themselves.
    const std::unique_ptr<LessonFetch> fetch =
        lesson.make(connections > 1 ? 5000 : shortTimeoutMs, connections);
    fetch->setRetryRule(quickRetries);
    ConsoleCapture console;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Failed);
    // The failure itself takes about 500 ms for the late 404, or the 620 ms of pauses for six
    // times 500. Reaching 3000 ms would mean that the first segment's answer was waited for.
    if (connections > 1)
        QVERIFY2(clock.elapsed() < othersMs, "the request in flight was waited for");

    const bool kept = lastRequested >= 0;
    const QStringList expected =
        QStringList{QStringLiteral("开始下载:"), label} + middle + failureTail(kept);
    QVERIFY2(linesMatch(console.lines, expected), qPrintable(console.lines.join(QLatin1Char('|'))));
    QCOMPARE(readAll(lesson.video()), QByteArray("earlier"));
    // The failure log is the one thing added next to the earlier video, so no half-made video may
    // be left here either.
    QCOMPARE(folderEntries(lesson.gradeDir()),
             QStringList({label + QStringLiteral(".ts"), QStringLiteral("log.txt")}));
    QCOMPARE(readAll(lesson.gradeDir() + QStringLiteral("/log.txt")),
             (contentId + QStringLiteral("：下载失败\n")).toUtf8());
    QCOMPARE(readAll(lesson.root.path() + QStringLiteral("/ydown.txt")), QByteArray("<missing>"));
    // The segments that arrived whole stay, as they were served, for the
    // next attempt; nothing half arrived does, and no cache folder is made
    // for a lesson that never got to its segments.
    QCOMPARE(folderEntries(lesson.cacheDir()), kept ? QStringList{contentId} : QStringList());
    if (kept) {
        const QStringList left = folderEntries(lesson.lessonDir());
        // The fetch puts this file into the lesson's folder beside the segments. It is no segment,
        // so the loop passes over it.
        QVERIFY(left.contains(QStringLiteral(".quorvel-lesson")));
        for (const QString &name : left) {
            if (name == QLatin1String(".quorvel-lesson"))
                continue;
            QVERIFY2(name.endsWith(QLatin1String(".piece")), qPrintable(name));
            // ".piece" has six characters, so "2.piece" gives 2. A name that is no number gives 0,
            // which the next check turns down.
            const int piece = name.chopped(6).toInt();
            // Files count from 1 and lastRequested from 0, hence the + 1.
            QVERIFY(piece >= 1 && piece <= lastRequested + 1);
            // A folder in the way of a segment is not ours to delete.
            if (before.contains(name))
                QVERIFY(QFileInfo(lesson.lessonDir() + QLatin1Char('/') + name).isDir());
            else
                QCOMPARE(readAll(lesson.lessonDir() + QLatin1Char('/') + name),
                         hlsMedia().segments.at(piece - 1));
        }
    }
    // Nothing of a huge or packed body was held in memory.
    QVERIFY2(peakMemoryMiB() < 200, qPrintable(QString::number(peakMemoryMiB())));
    // Segments up to the failing one were asked for, none after it.
    for (int i = 0; i < hlsMedia().names.size(); ++i) {
        const QByteArray path = lesson.segmentPath(i);
        // Comparing the two truth values checks both directions at once: a segment up to
        // lastRequested that was not asked for fails, and so does a later one that was.
        QVERIFY2((lesson.portal.count(path) > 0) == (i <= lastRequested), path.constData());
    }
}

void TestLessonFetch::playLookups_data()
{
    QTest::addColumn<QStringList>("answers"); // "-": the lookup failed; "{play}": the real one
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<int>("lookups");
    QTest::newRow("first") << strings({"{play}"}) << true << 1;
    // An address that does not end in .mp4.m3u8 counts as a failed lookup like "-", so the fetch
    // asks again and takes the third answer.
    QTest::newRow("third") << strings({"-", "{base}/live/abc.m3u8", "{play}"}) << true << 3;
    // The third address is one character short of the right ending. Three lookups are the limit;
    // since the last answer repeats, a fourth would be answered and counted.
    QTest::newRow("never") << strings({"-", "{base}/live/abc.mp4", "{base}/live/abc.mp4.m3u"})
                           << false << 3;
}

void TestLessonFetch::playLookups()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, fetched);
    QFETCH(int, lookups);
    ServedLesson lesson;
    lesson.serveDefault();
    const QString play = lesson.playUrls.first().value();
    lesson.playUrls.clear();
    // Taken by value because replace() changes the string in place.
    for (QString answer : answers) {
        if (answer == QLatin1String("-"))
            lesson.playUrls << std::nullopt;
        else
            lesson.playUrls << answer.replace(QStringLiteral("{play}"), play)
                                   .replace(QStringLiteral("{base}"), lesson.portal.url({}));
    }
    const std::unique_ptr<LessonFetch> fetch = lesson.make();
    ConsoleCapture console;
    const Outcome outcome = runLesson(*fetch, contentId, label, grade);
    QCOMPARE(lesson.lookups, lookups);
    if (fetched) {
        QCOMPARE(outcome.status, Status::Done);
        QCOMPARE(console.lines, successLines(label, hlsMedia().segments.size()));
        return;
    }
    QCOMPARE(outcome.status, Status::Failed);
    QCOMPARE(outcome.cause, QStringLiteral("抱歉无法下载。"));
    // The lesson ends before its start lines. Unlike later failures it leaves no trace: no grade
    // folder, no failure log and no request to the server.
    QCOMPARE(console.lines, QStringList{QStringLiteral("抱歉无法下载。")});
    QCOMPARE(folderEntries(lesson.root.path()), QStringList());
    QCOMPARE(lesson.portal.requests().size(), 0);
}

void TestLessonFetch::unwritableRoot()
{
    ServedLesson lesson;
    lesson.serveDefault();
    const QString file = lesson.root.filePath(QStringLiteral("plain"));
    // A plain file stands where a parent folder of the root would have to be. Creating folders
    // below it fails for each user, whereas missing permissions would not stop an administrator.
    writeFile(file, "x");
    // Built directly, since make() would use the temporary folder itself as the root.
    LessonFetch fetch(&lesson.network, file + QStringLiteral("/root"), Settings(),
                      [&](const QString &, const LessonFetch::PlayAnswer &answer) {
                          answer(lesson.playUrls.first());
                      });
    ConsoleCapture console;
    QCOMPARE(runLesson(fetch, contentId, label, grade).status, Status::Failed);
    // The grade's folder comes first, to log a failure in.
    QCOMPARE(console.lines, QStringList{QStringLiteral("无法创建文件夹：") + file +
                                        QStringLiteral("/root/") + grade});
    QCOMPARE(folderEntries(lesson.root.path()), QStringList{QStringLiteral("plain")});
}

void TestLessonFetch::cancel_data()
{
    QTest::addColumn<bool>("queued"); // cancelled from the event loop, not inside a report
    QTest::addColumn<int>("connections");
    QTest::newRow("cancel() inside a progress report") << false << 1;
    QTest::newRow("cancel() from the event loop") << true << 1;
    QTest::newRow("cancel() inside a progress report, four in flight") << false << 4;
    QTest::newRow("cancel() from the event loop, four in flight") << true << 4;
}

void TestLessonFetch::cancel()
{
    QFETCH(bool, queued);
    QFETCH(int, connections);
    ServedLesson lesson;
    lesson.serveDefault();
    // Every segment but the first pauses in its body for longer than the test takes.
    lesson.shape = [](int i, TestPortal::Answer &answer) {
        if (i == 0)
            return;
        // The pause of 3000 ms is shorter than the client's time-out of 5000 ms, so the run can
        // only end early through the cancel and not through a time-out.
        answer.stallAfter = 8000;
        answer.stallMs = 3000;
        answer.chunkBytes = 4096;
    };
    const std::unique_ptr<LessonFetch> fetch = lesson.make(5000, connections);
    const qint64 firstSize = hlsMedia().segments.at(0).size();
    bool stopped = false;
    QObject::connect(fetch.get(), &LessonFetch::progress, [&](int completed, int, qint64 bytes) {
        // Waits for one complete segment and more bytes than that segment has, which means that
        // part of another body has arrived.
        if (stopped || completed != 1 || bytes <= firstSize)
            return;
        // Set before cancel() is called, so a report made during that call cannot cancel a second
        // time.
        stopped = true; // in the middle of the second segment's body
        // A zero timer runs once control is back in the event loop, after the report has returned.
        // The other branch calls cancel() while the fetch is still inside its own signal.
        if (queued)
            QTimer::singleShot(0, fetch.get(), &LessonFetch::cancel);
        else
            fetch->cancel();
    });
    ConsoleCapture console;
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = runLesson(*fetch, contentId, label, grade);
    QVERIFY(stopped);
    QVERIFY2(clock.elapsed() < 2500, "the requests in flight were waited for");
    QCOMPARE(outcome.status, Status::Cancelled);
    QStringList expected{QStringLiteral("开始下载:"), label};
    // With one connection the second segment has just been started when the cancel comes, so two
    // lines are out. With four connections all four have been started.
    for (int k = 1; k <= std::max(2, connections); ++k)
        expected << QStringLiteral("正在下载第%1个分段").arg(k);
    expected << QStringLiteral("下载已取消") << QStringLiteral("已下载的分段留在 *");
    QVERIFY2(linesMatch(console.lines, expected), qPrintable(console.lines.join(QLatin1Char('|'))));
    // A cancelled lesson is no failure: there is neither a video nor a log.txt in the grade's
    // folder.
    QCOMPARE(folderEntries(lesson.gradeDir()), QStringList());
    // The first segment stays, nothing of those cut short.
    QCOMPARE(folderEntries(lesson.lessonDir()),
             QStringList({QStringLiteral(".quorvel-lesson"), QStringLiteral("1.piece")}));
    QVERIFY(!QFileInfo::exists(lesson.root.path() + QStringLiteral("/ydown.txt")));
    if (connections == 1)
        QCOMPARE(lesson.portal.count(lesson.segmentPath(2)), 0);
}

// Segments fetched several at once still make the video of the segments in
// playlist order, whatever order they arrive in.
// A cancel that comes while the playlist is still on its way ends the wait for it.
void TestLessonFetch::cancelWhileThePlaylistLoads()
{
    ServedLesson lesson;
    lesson.serveDefault();
    TestPortal::Answer slow = TestPortal::ok(mediaPlaylist({QStringLiteral("seg/a.ts")}),
                                             "application/vnd.apple.mpegurl");
    slow.delayMs = 3000;
    lesson.portal.setAnswer("/live/abc.mp4.m3u8", slow);
    const std::unique_ptr<LessonFetch> fetch = lesson.make();
    // 200 ms is enough for the request to be under way and far less than the 3000 ms before the
    // playlist is answered.
    QTimer::singleShot(200, [&] { fetch->cancel(); });
    ConsoleCapture console;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Cancelled);
    QVERIFY2(clock.elapsed() < 2000, "the playlist request was waited for");
    // The start lines and the grade's folder come only after the wait for the playlist, so neither
    // is there yet.
    QCOMPARE(console.lines, QStringList{QStringLiteral("下载已取消")});
    QVERIFY(!QFileInfo::exists(lesson.gradeDir()));
}

void TestLessonFetch::stepAtEachLine_data()
{
    QTest::addColumn<QString>("fault");
    // The step the fetch names at each console line, each once in a row, and
    // at its report.
    QTest::addColumn<QStringList>("steps");
    const QString playlist = stepName(LessonStep::Playlist);
    const QString keys = stepName(LessonStep::Keys);
    const QString segments = stepName(LessonStep::Segments);
    const QString video = stepName(LessonStep::Video);
    const QString ending = stepName(LessonStep::Ending);
    const QString idle = stepName(LessonStep::Idle);
    QTest::newRow("fetched") << QString() << QStringList{playlist, segments, video, idle};
    QTest::newRow("no play address")
        << QStringLiteral("no play address") << QStringList{ending, idle};
    // The step is looked at only when a line is printed. The retry line after the first refusal is
    // what makes the Keys step visible; a key refused at once would go by unseen.
    QTest::newRow("key asked again, then refused")
        << QStringLiteral("key") << QStringList{playlist, keys, ending, idle};
    QTest::newRow("segment not found")
        << QStringLiteral("404") << QStringList{playlist, segments, ending, idle};
    QTest::newRow("cancelled among the segments")
        << QStringLiteral("cancel") << QStringList{playlist, segments, ending, idle};
}

// The fetch names the step it is in; it goes back to idle once it reported.
void TestLessonFetch::stepAtEachLine()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, steps);
    ServedLesson lesson;
    lesson.serveDefault();
    if (fault == QLatin1String("no play address")) {
        lesson.playUrls = {std::nullopt};
    } else if (fault == QLatin1String("key")) {
        QStringList uris;
        for (const QString &name : hlsMedia().names)
            uris << QStringLiteral("seg/") + name;
        // The tag goes before the first URI, so the key is needed for the lesson and is resolved
        // to /live/k.key.
        uris[0] = QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\"\n") + uris[0];
        lesson.serve({{QStringLiteral("/live/abc.mp4.m3u8"), mediaPlaylist(uris)}});
        // Given in turn: the 503 is retried and prints a line, and the 404 then ends the lesson.
        lesson.portal.setAnswers("/live/k.key", {TestPortal::Answer{503}, TestPortal::Answer{404}});
    } else if (fault == QLatin1String("404")) {
        lesson.portal.setAnswer(lesson.segmentPath(1), TestPortal::Answer{404});
    }
    const std::unique_ptr<LessonFetch> fetch = lesson.make();
    fetch->setRetryRule(quickRetries);
    if (fault == QLatin1String("cancel"))
        QObject::connect(fetch.get(), &LessonFetch::progress, [&](int completed, int, qint64) {
            if (completed == 1)
                fetch->cancel();
        });
    QStringList seen;
    // Several lines within one step are kept as one entry, so `seen` lists changes of step and not
    // lines.
    const auto look = [&] {
        const QString name = stepName(fetch->step());
        if (seen.isEmpty() || seen.last() != name)
            seen << name;
    };
    // The sink refers to local variables, so it has to be taken away again before this function
    // returns.
    setConsoleSink([&](const ConsoleEvent &) { look(); });
    runLesson(*fetch, contentId, label, grade);
    setConsoleSink(nullptr);
    // One more look after the run, since the return to Idle follows the last console line.
    look();
    QCOMPARE(seen, steps);
}

void TestLessonFetch::parallel_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<QList<int>>("delaysMs"); // of each segment's answer
    QTest::addColumn<bool>("stallMidway");    // every body pauses after 8000 bytes
    // The answers come back in reverse order of the playlist, so a join by arrival would give
    // another video.
    QTest::newRow("later ones first") << 4 << QList<int>{600, 400, 200, 0} << false;
    QTest::newRow("later ones first, two at a time") << 2 << QList<int>{300, 0, 300, 0} << false;
    // More connections than segments: the spare ones must find nothing to do and the lesson must
    // still end.
    QTest::newRow("six connections, four segments") << 6 << QList<int>{0, 0, 0, 0} << false;
    QTest::newRow("all in flight at once") << 4 << QList<int>{0, 0, 0, 0} << true;
    QTest::newRow("one at a time") << 1 << QList<int>{0, 0, 0, 0} << true;
}

void TestLessonFetch::parallel()
{
    QFETCH(int, connections);
    QFETCH(QList<int>, delaysMs);
    QFETCH(bool, stallMidway);
    ServedLesson lesson;
    lesson.serveDefault();
    lesson.shape = [delaysMs, stallMidway](int i, TestPortal::Answer &answer) {
        answer.delayMs = delaysMs.value(i);
        if (stallMidway) {
            answer.stallAfter = 8000;
            // 300 ms is far below the client's 5000 ms, so this pause causes no retry. It holds
            // the bodies open long enough to overlap.
            answer.stallMs = 300;
            answer.chunkBytes = 4096;
        }
    };
    const std::unique_ptr<LessonFetch> fetch = lesson.make(5000, connections);
    QList<QPair<int, qint64>> progress;
    QObject::connect(fetch.get(), &LessonFetch::progress, [&](int completed, int, qint64 bytes) {
        progress.append({completed, bytes});
    });
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    QCOMPARE(console.lines, successLines(label, hlsMedia().segments.size()));
    QCOMPARE(readAll(lesson.video()), hlsMedia().joined());
    QCOMPARE(folderEntries(lesson.cacheDir()), QStringList());
    QCOMPARE(progress.last(),
             qMakePair(int(hlsMedia().segments.size()), qint64(hlsMedia().joined().size())));
    if (stallMidway) {
        // Bytes count every request in flight, before any segment is complete.
        const int inFlight = std::min(connections, int(hlsMedia().segments.size()));
        QVERIFY(
            std::any_of(progress.begin(), progress.end(), [inFlight](const QPair<int, qint64> &p) {
                // With four in flight, 4 * 8000 = 32000 bytes must be reported while no segment is
                // complete, which cannot happen if bytes are counted only for finished segments or
                // for one request. With one connection the bound is 8000.
                return p.first == 0 && p.second >= qint64(inFlight) * 8000;
            }));
    }
}

// One connection sends today's requests: the playlist, then each segment in
// playlist order, each asked for only once the one before it has ended.
// More connections overlap them.
void TestLessonFetch::requestSequence_data()
{
    QTest::addColumn<int>("connections");
    QTest::newRow("one") << 1;
    QTest::newRow("four") << 4;
}

void TestLessonFetch::requestSequence()
{
    QFETCH(int, connections);
    constexpr int delayMs = 150;
    ServedLesson lesson;
    lesson.serveDefault();
    QElapsedTimer clock;
    clock.start();
    std::mutex mutex;
    QList<qint64> arrivals; // of the segment requests, in the order they came
    lesson.shape = [&](int, TestPortal::Answer &answer) {
        // The server may answer several requests at the same time, so the list is guarded. It is
        // read below only after the run has ended.
        std::lock_guard<std::mutex> lock(mutex);
        arrivals << clock.elapsed();
        answer.delayMs = delayMs;
    };
    const std::unique_ptr<LessonFetch> fetch = lesson.make(5000, connections);
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);

    QStringList targets;
    for (const TestPortal::Request &request : lesson.portal.requests())
        targets << QString::fromUtf8(request.target);
    QStringList expected{QStringLiteral("/live/abc.mp4.m3u8")};
    for (int i = 0; i < hlsMedia().names.size(); ++i)
        expected << QString::fromUtf8(lesson.segmentPath(i));
    if (connections == 1) {
        QCOMPARE(targets, expected);
        // The arrival is noted before the delay begins. A request sent only after the answer
        // before it has ended must therefore come at least 150 ms after that one.
        for (int i = 1; i < arrivals.size(); ++i)
            QVERIFY2(arrivals.at(i) - arrivals.at(i - 1) >= delayMs, "requests overlapped");
    } else {
        // The order in which overlapping requests reach the server is not fixed, so both lists are
        // sorted and only their content is compared.
        targets.sort();
        expected.sort();
        QCOMPARE(targets, expected);
        // All segment requests arrive before the first of them is answered.
        QVERIFY2(arrivals.last() - arrivals.first() < delayMs, "requests did not overlap");
    }
}

// A lesson whose segment fails for a passing cause is still fetched whole,
// with one line for each retry.
void TestLessonFetch::transientRetries_data()
{
    QTest::addColumn<QList<TestPortal::Answer>>("answers"); // of the second segment
    QTest::addColumn<int>("resets");
    QTest::addColumn<QStringList>("retryLines");
    QTest::addColumn<int>("atLeastMs"); // the run takes at least this long
    TestPortal::Answer ok = segmentAnswer(1);
    TestPortal::Answer cut = ok;
    cut.cutAfter = 10000;
    TestPortal::Answer busy;
    busy.status = 503;
    // One second. It is longer than the 20 ms that quickRetries would wait, and the longer of the
    // two counts, so the run has to last at least 1000 ms.
    busy.headers = {{"Retry-After", "1"}};
    using Answers = QList<TestPortal::Answer>;
    // One line for two time-outs, since a time-out on the first attempt prints nothing.
    QTest::newRow("timing out twice") << Answers{stalled(1, false), stalled(1, true), ok} << 0
                                      << strings({"Reloading for 1 time"}) << 0;
    QTest::newRow("a reset (Qt asks again once itself)")
        << Answers{ok} << 2 << strings({"重新请求第2个分段（第2次，共6次）：*"}) << 0;
    QTest::newRow("a cut body") << Answers{cut, ok} << 0
                                << strings({"重新请求第2个分段（第2次，共6次）：*"}) << 0;
    QTest::newRow("503 with Retry-After")
        << Answers{busy, ok} << 0 << strings({"重新请求第2个分段（第2次，共6次）：HTTP状态503"})
        << 1000;
}

void TestLessonFetch::transientRetries()
{
    QFETCH(QList<TestPortal::Answer>, answers);
    QFETCH(int, resets);
    QFETCH(QStringList, retryLines);
    QFETCH(int, atLeastMs);
    ServedLesson lesson;
    lesson.serveDefault();
    lesson.portal.setAnswers(lesson.segmentPath(1), answers);
    lesson.portal.resetNext(lesson.segmentPath(1), resets);
    const std::unique_ptr<LessonFetch> fetch =
        lesson.make(shortTimeoutMs, Settings::defaultConnections);
    fetch->setRetryRule(quickRetries);
    ConsoleCapture console;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    QVERIFY(clock.elapsed() >= atLeastMs);
    QStringList others = console.lines;
    QStringList retries;
    // With several connections the retry lines may fall between other segments' lines, so they are
    // taken out and compared on their own. Going backwards keeps the indexes still to be visited
    // valid after takeAt(), and prepend() keeps the lines in their order.
    for (int i = others.size() - 1; i >= 0; --i)
        if (others.at(i).startsWith(QLatin1String("Reloading")) ||
            others.at(i).startsWith(QStringLiteral("重新请求")))
            retries.prepend(others.takeAt(i));
    QVERIFY2(linesMatch(retries, retryLines), qPrintable(retries.join(QLatin1Char('|'))));
    // What is left has to be the output of a lesson without a retry.
    QCOMPARE(others, successLines(label, hlsMedia().segments.size()));
    QCOMPARE(readAll(lesson.video()), hlsMedia().joined());
    QCOMPARE(readAll(lesson.root.path() + QStringLiteral("/ydown.txt")), label.toUtf8() + '\n');
    QCOMPARE(folderEntries(lesson.cacheDir()), QStringList());
}

void TestLessonFetch::retryPauses_data()
{
    QTest::addColumn<int>("retry");
    QTest::addColumn<int>("retryAfterMs");
    QTest::addColumn<int>("pauseMs");
    // Without a Retry-After (-1) the pause is 500 ms, doubled for each further retry: 500 * 2^4 =
    // 8000 for the fifth. A Retry-After replaces it only when it is longer, 3000 over 500 but not
    // 100 over 1000, and the result is held to 30000.
    QTest::newRow("first") << 1 << -1 << 500;
    QTest::newRow("second doubles") << 2 << -1 << 1000;
    QTest::newRow("fifth") << 5 << -1 << 8000;
    QTest::newRow("Retry-After longer") << 1 << 3000 << 3000;
    QTest::newRow("Retry-After shorter") << 2 << 100 << 1000;
    QTest::newRow("Retry-After past the cap") << 1 << 3600 * 1000 << 30000;
}

void TestLessonFetch::retryPauses()
{
    QFETCH(int, retry);
    QFETCH(int, retryAfterMs);
    QFETCH(int, pauseMs);
    QCOMPARE(RetryRule().pauseMs(retry, retryAfterMs), pauseMs);
}

void TestLessonFetch::join_data()
{
    QTest::addColumn<QList<int>>("order");    // in which the segments are handed in
    QTest::addColumn<int>("bufferedFrom");    // the hand-in from which a buffer copies
    QTest::addColumn<QList<int>>("appended"); // after each hand-in
    const QList<int> inOrder{0, 1, 2, 3};
    const QList<int> reversed{3, 2, 1, 0};
    const QList<int> shuffled{1, 3, 0, 2};
    // bufferedFrom is compared with the position of the hand-in, so 4 is past the last one and
    // never turns the buffered copy on, while 0 has it on from the start.
    QTest::newRow("in order") << inOrder << 4 << QList<int>{1, 2, 3, 4};
    QTest::newRow("reversed") << reversed << 4 << QList<int>{0, 0, 0, 4};
    // Only an unbroken run from segment 0 can be appended. After 1 and 3 nothing is, 0 releases 0
    // and 1, which makes 2, and segment 2 releases itself and 3, which makes 4.
    QTest::newRow("shuffled") << shuffled << 4 << QList<int>{0, 0, 2, 4};
    QTest::newRow("in order, buffered") << inOrder << 0 << QList<int>{1, 2, 3, 4};
    QTest::newRow("shuffled, buffered") << shuffled << 0 << QList<int>{0, 0, 2, 4};
    // The buffered copy goes on where the system's copy stopped.
    QTest::newRow("in order, buffered from the third") << inOrder << 2 << QList<int>{1, 2, 3, 4};
    // The third hand-in appends segments 0 and 1 by the system's copy, and the fourth appends 2
    // and 3 through the buffer, so the two ways meet in the middle of the file.
    QTest::newRow("shuffled, buffered from the fourth") << shuffled << 3 << QList<int>{0, 0, 2, 4};
}

void TestLessonFetch::join()
{
    QFETCH(QList<int>, order);
    QFETCH(int, bufferedFrom);
    QFETCH(QList<int>, appended);
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < hlsMedia().segments.size(); ++i) {
        files << dir.filePath(hlsMedia().names.at(i));
        writeFile(files.last(), hlsMedia().segments.at(i));
    }
    const QString video = dir.filePath(QStringLiteral("video.mp4"));
    writeFile(video, "earlier");
    SegmentJoin join(video);
    QVERIFY(join.open().ok());
    for (int i = 0; i < order.size(); ++i) {
        join.setBufferedCopy(i >= bufferedFrom);
        const Outcome added = join.add(order.at(i), files.at(order.at(i)));
        QVERIFY2(added.ok(), qPrintable(added.cause));
        QCOMPARE(join.appended(), appended.at(i));
    }
    // All segments are in by now, yet the video's name still belongs to the earlier file; only
    // commit() replaces it.
    QCOMPARE(readAll(video), QByteArray("earlier"));
    const Outcome committed = join.commit();
    QVERIFY2(committed.ok(), qPrintable(committed.cause));
    QCOMPARE(readAll(video), hlsMedia().joined());
}

void TestLessonFetch::joinFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line"); // the start of the error line
    QTest::newRow("cache file missing")
        << QStringLiteral("missing") << QStringLiteral("无法读取缓存文件 ");
    // Segment 1 is handed in without segment 0, so nothing can be appended and commit() has to
    // refuse.
    QTest::newRow("a segment never handed in")
        << QStringLiteral("gap") << QStringLiteral("无法写入文件 ");
    QTest::newRow("no folder for the video")
        << QStringLiteral("no folder") << QStringLiteral("无法写入文件 ");
}

// A join that fails leaves an earlier video as it was and nothing else.
void TestLessonFetch::joinFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.ts"));
    writeFile(first, hlsMedia().segments.at(0));
    QString video = dir.filePath(QStringLiteral("video.mp4"));
    writeFile(video, "earlier");
    if (fault == QLatin1String("no folder"))
        video = dir.filePath(QStringLiteral("gone/video.mp4"));
    {
        // The join is destroyed at the end of this block, before the folder is listed, so what it
        // leaves behind after a failure is part of the check.
        SegmentJoin join(video);
        // Each step runs only while those before it went well, so `joined` keeps the first
        // failure. For "no folder" that is open() itself.
        Outcome joined = join.open();
        if (joined.ok() && fault == QLatin1String("missing"))
            joined = join.add(0, dir.filePath(QStringLiteral("b.ts")));
        if (joined.ok() && fault == QLatin1String("gap"))
            joined = join.add(1, first);
        if (joined.ok() && fault == QLatin1String("gap"))
            joined = join.commit();
        QVERIFY(joined.failed());
        QVERIFY2(joined.cause.startsWith(line), qPrintable(joined.cause));
        // The prefix alone is not enough: at least two more characters have to follow it.
        QVERIFY2(joined.cause.size() > line.size() + 1, "the cause names neither file nor reason");
    }
    QCOMPARE(readAll(dir.filePath(QStringLiteral("video.mp4"))), QByteArray("earlier"));
    QCOMPARE(folderEntries(dir.path()),
             QStringList({QStringLiteral("a.ts"), QStringLiteral("video.mp4")}));
}

// Playlists and segments go out with the client's default headers only: a
// cookie that the playlist's answer sets is not sent with the segments.
void TestLessonFetch::noCookieCarriesOver()
{
    ServedLesson lesson;
    QStringList uris;
    for (const QString &name : hlsMedia().names)
        uris << QStringLiteral("seg/") + name;
    TestPortal::Answer playlist =
        TestPortal::ok(mediaPlaylist(uris), "application/vnd.apple.mpegurl");
    playlist.headers = {{"Set-Cookie", "session=abc; Path=/"}};
    lesson.portal.setAnswer("/live/abc.mp4.m3u8", playlist);
    lesson.playUrls = {lesson.portal.url(QStringLiteral("/live/abc.mp4.m3u8"))};
    const std::unique_ptr<LessonFetch> fetch = lesson.make();
    ConsoleCapture console;
    QVERIFY(runLesson(*fetch, contentId, label, grade).status == Status::Done);
    const QList<TestPortal::Request> requests = lesson.portal.requests();
    // One request for the playlist and one for each segment; with a retry among them the count
    // would be off.
    QCOMPARE(requests.size(), 1 + hlsMedia().segments.size());
    // Header names are not case-sensitive, so the head is lowered first. The line break before the
    // name ties the match to the start of a header line.
    for (const TestPortal::Request &request : requests)
        QVERIFY2(!request.head.toLower().contains("\r\ncookie:"), request.head.constData());
}

void TestLessonFetch::unwritableRecord_data()
{
    QTest::addColumn<QString>("record"); // what stands at ydown.txt
    QTest::newRow("read-only file") << QStringLiteral("read-only");
    QTest::newRow("a folder") << QStringLiteral("folder");
}

// The video is complete but the record cannot take its line: the video
// stays, the lesson is not done, and the failure log and console say so.
void TestLessonFetch::unwritableRecord()
{
    QFETCH(QString, record);
    ServedLesson lesson;
    lesson.serveDefault();
    const QString recordFile = lesson.root.path() + QStringLiteral("/ydown.txt");
    if (record == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(recordFile));
    } else {
        writeFile(recordFile, "2020-03-01-七年级-语文-x-王老师C0\n");
        // The file keeps a line from an earlier lesson, which the end of the test expects to find
        // unchanged.
        QVERIFY(QFile::setPermissions(recordFile, QFile::ReadOwner | QFile::ReadGroup));
        QFile probe(recordFile);
        // An administrator may write despite the permissions, and the case cannot be set up then.
        // Opening for append leaves the content as it is.
        if (probe.open(QIODevice::Append))
            QSKIP("this user may write to read-only files");
    }
    const std::unique_ptr<LessonFetch> fetch = lesson.make();
    ConsoleCapture console;
    QVERIFY(runLesson(*fetch, contentId, label, grade).status == Status::Failed);
    QCOMPARE(readAll(lesson.video()), hlsMedia().joined());
    const QString refused =
        QStringLiteral("无法写入文件 ") + recordFile + QStringLiteral("（系统：");
    // The path is escaped because it may hold characters with a meaning in a pattern. The ".+"
    // asks for a reason from the system behind the opening bracket.
    const int at = console.lines.indexOf(QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(refused) + QStringLiteral(".+")));
    QVERIFY2(at > 0, qPrintable(console.lines.join(QLatin1Char('|'))));
    QVERIFY(!console.lines.at(at).endsWith(QStringLiteral("Unknown error）")));
    // The cache is cleared although the lesson counts as failed: the video is complete, so the
    // segments are not needed for another attempt. The usual 下载失败 line gives way to one that says
    // where the video is.
    QCOMPARE(console.lines.mid(at + 1),
             QStringList({QStringLiteral("开始删除缓存TS文件..."), QStringLiteral("删除完成..."),
                          QStringLiteral("视频已保存，但没有记入下载记录：") + lesson.video(),
                          QStringLiteral("开始写入下载记录："), failureTail(false).at(2)}));
    QCOMPARE(readAll(lesson.gradeDir() + QStringLiteral("/log.txt")),
             (contentId + QStringLiteral("：下载失败\n")).toUtf8());
    QCOMPARE(folderEntries(lesson.cacheDir()), QStringList());
    if (record != QLatin1String("folder"))
        QCOMPARE(readAll(recordFile),
                 QStringLiteral("2020-03-01-七年级-语文-x-王老师C0\n").toUtf8());
}

void TestLessonFetch::userFilesInCache_data()
{
    QTest::addColumn<QString>("cache"); // what "cache" in the root is
    QTest::addColumn<bool>("failing");  // the second segment answers 404
    for (const char *cache : {"folder", "link into the root", "link out of the root"}) {
        QTest::addRow("%s, fetched", cache) << QString::fromLatin1(cache) << false;
        QTest::addRow("%s, failed", cache) << QString::fromLatin1(cache) << true;
    }
}

// The download root is often the Downloads folder, whose "cache" may be the
// user's: a lesson removes its own segment files and nothing else, and never
// works through a link that leads out of the root.
void TestLessonFetch::userFilesInCache()
{
    QFETCH(QString, cache);
    QFETCH(bool, failing);
    ServedLesson lesson;
    lesson.serveDefault();
    if (failing)
        lesson.portal.setAnswer(lesson.segmentPath(1), TestPortal::Answer{404});
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("precious.txt"));
    writeFile(precious, "keep");
    QString userFolder = lesson.cacheDir();
    if (cache == QLatin1String("link into the root")) {
        userFolder = lesson.root.filePath(QStringLiteral("mine"));
        // The target is relative and is read from the folder holding the link, the root, so
        // "cache" leads to "mine" beside it.
        QVERIFY(QFile::link(QStringLiteral("mine"), lesson.cacheDir()));
    } else if (cache == QLatin1String("link out of the root")) {
        userFolder = outside.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QFile::link(userFolder, lesson.cacheDir()));
    }
    // Comes after the links, which point at nothing until the folder is made here.
    QVERIFY(QDir().mkpath(userFolder + QStringLiteral("/sub")));
    writeFile(userFolder + QStringLiteral("/notes.txt"), "notes");
    writeFile(userFolder + QStringLiteral("/sub/deep.txt"), "deep");
    // A link named like the first segment: the user's, so left alone.
    QVERIFY(QFile::link(precious, userFolder + QLatin1Char('/') + hlsMedia().names.at(0)));

    const std::unique_ptr<LessonFetch> fetch = lesson.make();
    ConsoleCapture console;
    const Outcome outcome = runLesson(*fetch, contentId, label, grade);

    QCOMPARE(readAll(precious), QByteArray("keep"));
    QCOMPARE(readAll(userFolder + QStringLiteral("/notes.txt")), QByteArray("notes"));
    QCOMPARE(readAll(userFolder + QStringLiteral("/sub/deep.txt")), QByteArray("deep"));
    // A link out of the root is refused before a segment is asked for, so both rows of this kind
    // end the same way, whether the second segment would have failed or not.
    if (cache == QLatin1String("link out of the root")) {
        QCOMPARE(outcome.status, Status::Failed);
        // Refused like any failed lesson: logged in the grade's failure log.
        QCOMPARE(console.lines,
                 QStringList({QStringLiteral("开始下载:"), label,
                              QStringLiteral("缓存文件夹指向下载文件夹之外，不使用：") +
                                  lesson.cacheDir()}) +
                     failureTail(false));
        QCOMPARE(readAll(lesson.gradeDir() + QStringLiteral("/log.txt")),
                 (contentId + QStringLiteral("：下载失败\n")).toUtf8());
        QStringList untouched{hlsMedia().names.at(0), QStringLiteral("notes.txt"),
                              QStringLiteral("sub")};
        untouched.sort();
        // The user's folder holds just what the test put there: no lesson folder was made through
        // the link.
        QCOMPARE(folderEntries(userFolder), untouched);
        QCOMPARE(lesson.portal.count(lesson.segmentPath(0)), 0);
        return;
    }
    QCOMPARE(outcome.status, failing ? Status::Failed : Status::Done);
    // The user's link named like a segment stays too, pointing where it did.
    QStringList kept{hlsMedia().names.at(0), QStringLiteral("notes.txt"), QStringLiteral("sub")};
    // A failed lesson keeps its arrived segments in a folder named after the content id; that is
    // the one addition allowed among the user's files.
    if (failing)
        kept << contentId;
    kept.sort();
    QCOMPARE(folderEntries(userFolder), kept);
    // Checked apart from the name, since a link replaced by a segment of the same name would still
    // be in the list.
    QCOMPARE(QFileInfo(userFolder + QLatin1Char('/') + hlsMedia().names.at(0)).symLinkTarget(),
             precious);
    QCOMPARE(QFileInfo::exists(lesson.video()), !failing);
}

// A segment that the disk cannot take fails with the system's reason.
void TestLessonFetch::segmentWriteErrorSaysWhy()
{
    // On Linux this device accepts an open and fails each write with ENOSPC, which gives a full
    // disk without filling one. Other systems lack it.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    TestPortal portal;
    portal.setAnswer("/s.ts", segmentAnswer(1));
    Network network{Settings()};
    RetriedGet get(&network, 5000);
    QFile full(QStringLiteral("/dev/full"));
    const RetriedGet::Result result =
        runGet(get, QUrl(portal.url(QStringLiteral("/s.ts"))), full, maxSegmentBytes);
    QVERIFY(!result.outcome.ok());
    // The system's text depends on the language set for the process, so it is asked for here and
    // not written out.
    QVERIFY2(result.outcome.cause.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(result.outcome.cause));
}

// windowCheckDown() builds a MyWindow, so this test needs a main with a GUI application, unlike
// tst_layers.cpp.
QTEST_MAIN(TestLessonFetch)
#include "tst_lessonfetch.moc"
