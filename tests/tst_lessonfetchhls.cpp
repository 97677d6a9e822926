/*
 * Each test row picks a kind of generated lesson, serves its playlist and files from a local
 * portal, runs a whole fetch into a temporary folder, and then looks at what is left on disk, on
 * the console and in the portal's request log. The data functions fill the tables; `Served`
 * answers the requests, and `fetchLesson` does the run for both tests. A fault is a function
 * stored in the row: it changes the playlist or sets the `shape` hook, so it has to be applied
 * after `Served` is built and before the fetch starts.
 */
#include "download/lessoncache.h"
#include "download/lessonfetch.h"
#include "net/network.h"
#include "support/settings.h"
#include "testportal/testportal.h"
#include "tests/support/hlslessons.h"
#include "tests/support/lessonrun.h"
#include "tests/support/mp4check.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"

#include <QtTest>

// Lessons as CDNs serve them (AES-128, byte ranges, fMP4 with an
// initialization section) fetched over HTTP on 127.0.0.1 into a video that
// matches the source, and the faults of keys, ranges and sections.
class TestLessonFetchHls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test pairs the slots by name: `video_data` fills the table, then `video` runs once for
    // each row. Renaming one without the other breaks the pair.
    void video_data();
    void video();
    void failures_data();
    void failures();
};

namespace
{
const QString contentId = QStringLiteral("C9");
const QString label = QStringLiteral("2020-03-02-七年级-数学-示例-张老师C9");
const QString grade = QStringLiteral("七年级");
// These names select the lesson in `hlsLesson` and also carry meaning: `video` expects range
// requests exactly for kinds whose name ends in "ranges", so a new kind with byte ranges must keep
// that ending.
const QStringList kinds{"aes",  "aes sequence", "aes two keys", "ranges",
                        "fmp4", "fmp4 aes",     "fmp4 ranges"};

// Serves a lesson's files below /live/ and its playlist, or another in its
// place (`servePlaylist`); `shape` changes an answer before it goes.
struct Served {
    TestPortal portal;
    // Empty until a test sets it, and looked up at each request, so it may be set after
    // construction. It sees the files but not the playlist, which is a fixed answer.
    std::function<void(const QByteArray &name, TestPortal::Answer &)> shape;

    explicit Served(const HlsLesson &lesson)
    {
        servePlaylist(lesson.playlist);
        // The handler keeps its own copy of the map, so it doesn't depend on the lesson's
        // lifetime. It does hold `this`, so a `Served` must stay where it was built.
        const QMap<QString, QByteArray> files = lesson.files;
        portal.setFallback(
            [this, files](const TestPortal::Request &request) -> std::optional<TestPortal::Answer> {
                // "/live/" is 6 characters long, so "/live/a.key" gives "a.key". The prefix itself
                // is tested on the next line, before the name is used.
                const QByteArray name = request.path.mid(6);
                if (!request.path.startsWith("/live/") || !files.contains(QString::fromUtf8(name)))
                    return std::nullopt;
                TestPortal::Answer answer =
                    TestPortal::ok(files.value(QString::fromUtf8(name)), "video/mp2t");
                if (shape)
                    shape(name, answer);
                return answer;
            });
    }
    void servePlaylist(const QByteArray &playlist)
    {
        portal.setAnswer("/live/abc.mp4.m3u8",
                         TestPortal::ok(playlist, "application/vnd.apple.mpegurl"));
    }
    QString playUrl() const { return portal.url(QStringLiteral("/live/abc.mp4.m3u8")); }
};

// What a failure case does to the lesson as it is served.
using ServedFault = std::function<void(const HlsLesson &, Served &)>;

// The lesson's playlist with `from` replaced by `to`.
ServedFault playlistWith(const QByteArray &from, const QByteArray &to)
{
    // The texts are captured by value because the fault runs long after the data function has
    // returned. `replace` changes its object, hence the copy of the lesson's playlist, and it
    // replaces every occurrence of `from`.
    return [from, to](const HlsLesson &lesson, Served &served) {
        served.servePlaylist(QByteArray(lesson.playlist).replace(from, to));
    };
}

// The answers of the files `which` names, each changed by `change`.
ServedFault answersOf(const std::function<bool(const QByteArray &name)> &which,
                      const std::function<void(TestPortal::Answer &)> &change)
{
    // Two stages: the outer function runs once, before the fetch, and installs the inner one,
    // which runs at each file request. It overwrites `shape`, so two such faults can't be combined
    // on one `Served`.
    return [which, change](const HlsLesson &, Served &served) {
        served.shape = [which, change](const QByteArray &name, TestPortal::Answer &answer) {
            if (which(name))
                change(answer);
        };
    };
}

// Why the video at `path` is not `seconds` of sound picture and tone in
// `format` (ffprobe's name); empty when it is.
QString videoFaults(const QString &path, Settings::Container container, double seconds)
{
    if (container == Settings::Container::Mp4)
        return mp4Faults(path, QStringLiteral("h264,aac"), seconds);
    // A transport stream's streams are listed once more under its program.
    QStringList codecs = probe(path, QStringLiteral("stream=codec_name"))
                             .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Keeps the first of each name in order: h264, aac, h264, aac becomes h264, aac. The
    // comparison below therefore also requires the picture to be listed before the sound.
    codecs.removeDuplicates();
    const QString streams = codecs.join(QLatin1Char(','));
    if (streams != QLatin1String("h264,aac"))
        return QStringLiteral("streams ") + streams;
    const double duration = probeDuration(path);
    if (qAbs(duration - seconds) > 0.2)
        return QStringLiteral("duration %1 s, %2 s expected").arg(duration).arg(seconds);
    QProcess decode;
    // Decodes everything and throws the output away. With "-v error" only errors are printed, so
    // any text on standard error counts as a fault even when the exit code is 0.
    decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    if (!decode.waitForFinished(60000) || decode.exitCode() != 0)
        return QStringLiteral("ffmpeg cannot decode it");
    const QByteArray said = decode.readAllStandardError();
    return said.isEmpty() ? QString() : QStringLiteral("decoding says: ") + QString::fromUtf8(said);
}

struct Fetched {
    Outcome outcome;
    QStringList lines;
    QString root;
};

Fetched fetchLesson(const QString &playUrl, const QString &root, Settings::Container container)
{
    // The braces matter: with parentheses, `Network network(Settings())` would declare a function.
    // The network is created before `fetch`, which holds a pointer to it, and so is destroyed
    // after it.
    Network network{Settings()};
    Settings settings;
    settings.container = container;
    settings.timeoutMs = 5000;
    // Stands in for the lookup of the play address by answering at once with the portal's URL. The
    // reference capture holds because `fetch` doesn't outlive this call.
    LessonFetch fetch(
        &network, root, settings,
        [&playUrl](const QString &, const LessonFetch::PlayAnswer &answer) { answer(playUrl); });
    RetryRule quick;
    // Rows whose pieces are asked for again would otherwise spend their time in retry pauses.
    quick.firstPauseMs = 1;
    fetch.setRetryRule(quick);
    ConsoleCapture console;
    const Outcome outcome = runLesson(fetch, contentId, label, grade);
    return {outcome, console.lines, root};
}
// Whatever the download root's cache holds.
QStringList cacheEntries(const QTemporaryDir &root)
{
    return folderEntries(root.path() + QStringLiteral("/cache"));
}

} // namespace

// These stand outside the unnamed namespace because the macro has to be used at global scope, and
// before the first `addColumn` or `QFETCH` with the type.
Q_DECLARE_METATYPE(ServedFault)
Q_DECLARE_METATYPE(Settings::Container)

void TestLessonFetchHls::initTestCase()
{
    // Makes every lesson up front. If a tool is missing, this fails once with a clear message, and
    // Qt Test skips the test functions instead of failing row by row.
    for (const QString &kind : kinds)
        QVERIFY2(hlsLesson(kind).ok(), qPrintable("ffmpeg or openssl could not make " + kind));
}

void TestLessonFetchHls::video_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Settings::Container>("container");
    QTest::addColumn<bool>("ranges"); // the server answers a range with it; else the whole file
    // Seven kinds in two containers give 14 rows; the two below, where the server sends whole
    // files, make 16.
    for (const QString &kind : kinds) {
        QTest::newRow(qPrintable(kind + ", mp4")) << kind << Settings::Container::Mp4 << true;
        QTest::newRow(qPrintable(kind + ", ts")) << kind << Settings::Container::Ts << true;
    }
    QTest::newRow("ranges the server ignores") << "ranges" << Settings::Container::Mp4 << false;
    QTest::newRow("fmp4 ranges the server ignores")
        << "fmp4 ranges" << Settings::Container::Ts << false;
}

void TestLessonFetchHls::video()
{
    QFETCH(QString, kind);
    QFETCH(Settings::Container, container);
    QFETCH(bool, ranges);
    const HlsLesson &lesson = hlsLesson(kind);
    Served served(lesson);
    served.shape = [ranges](const QByteArray &, TestPortal::Answer &answer) {
        answer.ranges = ranges;
    };
    QTemporaryDir root;
    const Fetched fetched = fetchLesson(served.playUrl(), root.path(), container);
    QVERIFY2(fetched.outcome.ok(), qPrintable(fetched.lines.join(QLatin1Char('|'))));
    // Joined as they are, transport stream segments make a ".ts" file and
    // fMP4 ones a fragmented ".mp4" file.
    const bool joinedTs =
        container == Settings::Container::Ts && !lesson.playlist.contains("#EXT-X-MAP");
    const QString video = root.path() + QLatin1Char('/') + grade + QLatin1Char('/') + label +
                          (joinedTs ? QStringLiteral(".ts") : QStringLiteral(".mp4"));
    QCOMPARE(videoFaults(video, container, lesson.seconds), QString());
    QCOMPARE(readAll(root.path() + QStringLiteral("/ydown.txt")), label.toUtf8() + '\n');
    QCOMPARE(cacheEntries(root), QStringList());
    // Each key and each initialization section is asked for once.
    for (const QString &name : lesson.files.keys()) {
        if (name.endsWith(QLatin1String(".key")) || name == QLatin1String("init.mp4"))
            QCOMPARE(served.portal.count("/live/" + name.toUtf8()), 1);
    }
    // Byte ranges are asked for as such.
    bool asked = false;
    for (const TestPortal::Request &request : served.portal.requests())
        asked = asked || request.range.startsWith("bytes=");
    // Holds in both directions: the other kinds must send no range at all, and the range kinds
    // must send one even in the rows where the server ignores it.
    QCOMPARE(asked, kind.endsWith(QLatin1String("ranges")));
    // A key never reaches the console.
    for (const QString &line : fetched.lines)
        QVERIFY(!line.contains(QString::fromLatin1(keyBytes(1).toHex())));
}

void TestLessonFetchHls::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<ServedFault>("fault");
    QTest::addColumn<Settings::Container>("container");
    QTest::addColumn<QString>("line"); // part of the line that says why
    const auto mp4 = Settings::Container::Mp4;
    const auto ts = Settings::Container::Ts;
    const auto key = [](const QByteArray &name) { return name == "a.key"; };
    const auto init = [](const QByteArray &name) { return name == "init.mp4"; };
    const auto fragments = [](const QByteArray &name) { return name.endsWith(".m4s"); };
    QTest::newRow("key larger than 16 bytes")
        << "aes" << answersOf(key, [](TestPortal::Answer &answer) { answer.body += 'x'; }) << mp4
        << QStringLiteral("无法获取密钥：");
    // 64 << 20 is 67108864 bytes, 64 MiB, against the 16 bytes of a key.
    QTest::newRow("key far over its cap")
        << "aes" << answersOf(key, [](TestPortal::Answer &answer) { answer.padBytes = 64 << 20; })
        << mp4 << QStringLiteral("无法获取密钥：");
    QTest::newRow("key of 15 bytes")
        << "aes" << answersOf(key, [](TestPortal::Answer &answer) { answer.body.chop(1); }) << mp4
        << QStringLiteral("无法获取密钥：");
    QTest::newRow("key not found")
        << "aes" << answersOf(key, [](TestPortal::Answer &answer) { answer.status = 404; }) << mp4
        << QStringLiteral("无法获取密钥：");
    // This answer is accepted as a key, so the fault is expected one step later than in the rows
    // above, when the segment is decrypted.
    QTest::newRow("wrong key") << "aes" << answersOf(key, [](TestPortal::Answer &answer) {
        answer.body = keyBytes(9);
    }) << mp4 << QStringLiteral("无法解密分段：");
    // Puts one more zero in front of the IV's digits, so the value is a digit too long while the
    // rest of the tag stays intact.
    QTest::newRow("bad IV in the playlist") << "aes" << playlistWith("IV=0x", "IV=0x0") << mp4
                                            << QStringLiteral("不支持此播放列表：IV有误");
    QTest::newRow("SAMPLE-AES") << "aes" << playlistWith("METHOD=AES-128", "METHOD=SAMPLE-AES")
                                << mp4
                                << QStringLiteral(
                                       "不支持此播放列表：分段以不支持的SAMPLE-AES方式加密");
    QTest::newRow("initialization section over its cap")
        << "fmp4" << answersOf(init, [](TestPortal::Answer &answer) { answer.padBytes = 64 << 20; })
        << mp4 << QStringLiteral("分段获取出错：");
    QTest::newRow("range answered with another range")
        << "ranges"
        << answersOf([](const QByteArray &) { return true; },
                     [](TestPortal::Answer &answer) {
                         // Turns off the portal's own range handling so that the answer made here
                         // goes out. It agrees with itself, as bytes 0-9 are the 10 bytes kept in
                         // the body, but it isn't the range that was asked for.
                         answer.ranges = false;
                         answer.status = 206;
                         answer.headers = {{"Content-Range", "bytes 0-9/99999"}};
                         answer.body = answer.body.left(10);
                     })
        << mp4 << QStringLiteral("分段获取出错：");
    // A piece that is not what its place says is asked again, then fails the
    // lesson; the plain join holds to it as the remux does.
    const auto cutInHalf = [](TestPortal::Answer &answer) {
        // Drops the rounded-down half: of 1001 bytes, 501 stay.
        answer.body.chop(answer.body.size() / 2);
    };
    for (const auto container : {mp4, ts}) {
        const QString in = container == mp4 ? QStringLiteral(", mp4") : QStringLiteral(", ts");
        QTest::newRow(qPrintable("initialization section cut short" + in))
            << "fmp4" << answersOf(init, cutInHalf) << container
            << QStringLiteral("第1个分段不是完整的fMP4初始化片段");
        // The expected text starts after the segment's number, so the row doesn't depend on which
        // fragment is reported. The initialization row above can name number 1.
        QTest::newRow(qPrintable("fragments cut short" + in))
            << "fmp4" << answersOf(fragments, cutInHalf) << container
            << QStringLiteral("个分段不是完整的fMP4分段");
        QTest::newRow(qPrintable("fragments sent as pages" + in))
            << "fmp4"
            << answersOf(fragments,
                         [](TestPortal::Answer &answer) {
                             answer.body = "<html><body>busy</body></html>";
                         })
            << container << QStringLiteral("个分段不是完整的fMP4分段");
    }
}

void TestLessonFetchHls::failures()
{
    QFETCH(QString, kind);
    QFETCH(ServedFault, fault);
    QFETCH(Settings::Container, container);
    QFETCH(QString, line);
    const HlsLesson &lesson = hlsLesson(kind);
    Served served(lesson);
    fault(lesson, served);
    QTemporaryDir root;
    const Fetched fetched = fetchLesson(served.playUrl(), root.path(), container);
    QCOMPARE(fetched.outcome.status, Status::Failed);
    bool said = false;
    for (const QString &got : fetched.lines)
        said = said || got.contains(line);
    QVERIFY2(said, qPrintable(fetched.lines.join(QLatin1Char('|'))));
    // Nothing is recorded and no video written.
    QVERIFY(!QFile::exists(root.path() + QStringLiteral("/ydown.txt")));
    // The list must be exactly the log, so a finished or partial video left in the grade folder
    // fails the row too.
    QCOMPARE(QDir(root.path() + QLatin1Char('/') + grade).entryList(QDir::Files),
             QStringList{"log.txt"});
    // At most the lesson's own folder, kept for the next attempt.
    const QStringList cache = cacheEntries(root);
    QVERIFY2(cache.isEmpty() || cache == QStringList{LessonCache::folderName(contentId)},
             qPrintable(cache.join(QLatin1Char(' '))));
}

// Runs on a `QCoreApplication`: there is an event loop for the network but no need for a display.
// The moc file is included below because the `Q_OBJECT` class is defined in this source file.
QTEST_GUILESS_MAIN(TestLessonFetchHls)
#include "tst_lessonfetchhls.moc"
