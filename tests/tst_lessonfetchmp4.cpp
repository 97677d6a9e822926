#include "download/lessoncache.h"
#include "download/lessonfetch.h"
#include "download/lessontags.h"
#include "net/network.h"
#include "support/settings.h"
#include "testportal/testportal.h"
#include "tests/support/junkmedia.h"
#include "tests/support/lessonrun.h"
#include "tests/support/mp4check.h"
#include "tests/support/packed.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// A fetched lesson's video as an MP4 file, the joined transport stream when
// it cannot be one, and the plain join when that is asked for.
class TestLessonFetchMp4 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void video_data();
    void video();
    void unmarkedEncodeRefused_data();
    void unmarkedEncodeRefused();
    void tags_data();
    void tags();
    void junk_data();
    void junk();
    void junkOnce();
    void stopDuringRemux();
    void linkAtVideoName_data();
    void linkAtVideoName();
    void segmentMissing();

private:
    QTemporaryDir media_;
    HlsCut lesson_;  // H.264 and AAC
    HlsCut restart_; // a separate encode
    HlsCut sound_;   // sound alone
    HlsCut hevc_;    // HEVC and MP3
};

namespace
{
const QString contentId = QStringLiteral("C7");
const QString label = QStringLiteral("2020-03-02-七年级-数学-示例-张老师C7");
const QString grade = QStringLiteral("七年级");

// A lesson's segments as served: each one's #EXTINF line, whether a new
// encode starts with it, and its bytes.
struct Part {
    QByteArray extinf;
    bool discontinuity = false;
    QByteArray body;
};
using Parts = QList<Part>;

Parts partsOf(const HlsCut &cut, bool newEncode = false)
{
    Parts parts;
    QByteArray extinf;
    int k = 0;
    for (const QByteArray &line : cut.playlist.split('\n')) {
        if (line.startsWith("#EXTINF:")) {
            extinf = line;
        } else if (!line.isEmpty() && !line.startsWith('#')) {
            parts.append({extinf, newEncode && parts.isEmpty(), readAll(cut.files.at(k++))});
        }
    }
    return parts;
}

// Lets `portal` serve the lesson; returns its play URL.
QString serve(TestPortal &portal, const Parts &parts)
{
    QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n";
    for (int k = 0; k < parts.size(); ++k) {
        const QByteArray name = "p" + QByteArray::number(k) + ".ts";
        if (parts.at(k).discontinuity)
            playlist += "#EXT-X-DISCONTINUITY\n";
        playlist += parts.at(k).extinf + "\nseg/" + name + '\n';
        portal.setAnswer("/live/seg/" + name, TestPortal::ok(parts.at(k).body, "video/mp2t"));
    }
    playlist += "#EXT-X-ENDLIST\n";
    portal.setAnswer("/live/abc.mp4.m3u8",
                     TestPortal::ok(playlist, "application/vnd.apple.mpegurl"));
    return portal.url(QStringLiteral("/live/abc.mp4.m3u8"));
}

QString gradeFolder(const QTemporaryDir &root)
{
    return root.path() + QLatin1Char('/') + grade;
}

// The lesson fetched from `playUrl` into a download root of its own.
struct Fetch {
    QTemporaryDir root;
    Network network{Settings()};
    LessonFetch lesson;

    explicit Fetch(const QString &playUrl, const Settings &settings = Settings())
        : lesson(&network, root.path(), settings,
                 [playUrl](const QString &, const LessonFetch::PlayAnswer &answer) {
                     answer(playUrl);
                 })
    {
    }
    // The entries of the lesson's own folder in the cache.
    QStringList kept() const
    {
        return folderEntries(root.path() + QStringLiteral("/cache/") +
                             LessonCache::folderName(contentId));
    }
    // Whatever the cache holds.
    QStringList cache() const { return folderEntries(root.path() + QStringLiteral("/cache")); }
};

QByteArray joined(const Parts &parts)
{
    QByteArray all;
    for (const Part &part : parts)
        all += part.body;
    return all;
}

// The parts joined and cut again every `bytes` bytes, the playing time
// shared out by size.
Parts recut(const Parts &parts, int bytes)
{
    const QByteArray all = joined(parts);
    double seconds = 0;
    for (const Part &part : parts)
        seconds += part.extinf.mid(8).split(',').value(0).toDouble();
    Parts cut;
    for (int at = 0; at < all.size(); at += bytes) {
        const QByteArray body = all.mid(at, bytes);
        const double share = seconds * double(body.size()) / double(all.size());
        cut.append({"#EXTINF:" + QByteArray::number(share, 'f', 4) + ',', false, body});
    }
    return cut;
}

} // namespace

// The tags ffprobe reads from a video, less those the muxer writes of itself.
QVariantMap probedTags(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("format_tags"), QStringLiteral("-of"), QStringLiteral("json"),
                   path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return {{QStringLiteral("ffprobe"), QStringLiteral("failed")}};
    QVariantMap tags = QJsonDocument::fromJson(ffprobe.readAllStandardOutput())
                           .object()
                           .value(QStringLiteral("format"))
                           .toObject()
                           .value(QStringLiteral("tags"))
                           .toObject()
                           .toVariantMap();
    for (const char *own : {"major_brand", "minor_version", "compatible_brands", "encoder"})
        tags.remove(QLatin1String(own));
    return tags;
}

Q_DECLARE_METATYPE(Parts)
Q_DECLARE_METATYPE(Settings::Container)
Q_DECLARE_METATYPE(LessonFacts)

void TestLessonFetchMp4::initTestCase()
{
    QVERIFY(media_.isValid());
    lesson_ = cutHls(media_.path(), "a", testSources(3) + lessonCodecs());
    restart_ = cutHls(media_.path(), "b", testSources(2, "testsrc2") + lessonCodecs());
    sound_ = cutHls(media_.path(), "c",
                    strings({"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac"}));
    hevc_ = cutHls(media_.path(), "d",
                   testSources(2) + strings({"-c:v", "libx265", "-x265-params", "log-level=none",
                                             "-c:a", "libmp3lame"}));
    for (const HlsCut *cut : {&lesson_, &restart_, &sound_, &hevc_})
        QVERIFY2(cut->ok(), "ffmpeg could not make the test media");
}

void TestLessonFetchMp4::video_data()
{
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<Settings::Container>("container");
    QTest::addColumn<QString>("codecs"); // of the MP4 file; empty: the segments joined
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("notMp4"); // the start of the reason, when it cannot be MP4

    const auto mp4 = Settings::Container::Mp4;
    QTest::newRow("H.264 and AAC")
        << partsOf(lesson_) << mp4 << "h264,aac" << lesson_.seconds << QString();
    QTest::newRow("two encodes behind a discontinuity")
        << partsOf(lesson_) + partsOf(restart_, true) << mp4 << "h264,aac"
        << lesson_.seconds + restart_.seconds << QString();
    QTest::newRow("sound only") << partsOf(sound_) << mp4 << "aac" << sound_.seconds << QString();
    // A packager that cuts at fixed sizes leaves segments that start, or lie
    // wholly, inside a PES packet: they are media all the same.
    QTest::newRow("cut every 16 packets")
        << recut(partsOf(lesson_), 16 * 188) << mp4 << "h264,aac" << lesson_.seconds << QString();
    QTest::newRow("cut every 16 packets, --container ts")
        << recut(partsOf(lesson_), 16 * 188) << Settings::Container::Ts << QString() << 0.0
        << QString();
    // Or at sizes that are no whole number of packets: a segment then goes on
    // with the packet the one before began.
    QTest::newRow("cut every 3000 bytes, inside packets")
        << recut(partsOf(lesson_), 3000) << mp4 << "h264,aac" << lesson_.seconds << QString();
    QTest::newRow("cut every 3000 bytes, inside packets, --container ts")
        << recut(partsOf(lesson_), 3000) << Settings::Container::Ts << QString() << 0.0
        << QString();
    // Every byte kept, named as what it is: never an MP4 file that loses half.
    const QString changeAt =
        QString("第%1个分段起换了编码，MP4文件的一条轨道不能接着容纳").arg(hevc_.files.size() + 1);
    QTest::newRow("codec change behind a discontinuity")
        << partsOf(hevc_) + partsOf(lesson_, true) << mp4 << QString() << 0.0 << changeAt;
    QTest::newRow("--container ts")
        << partsOf(lesson_) << Settings::Container::Ts << QString() << 0.0 << QString();
}

void TestLessonFetchMp4::video()
{
    QFETCH(Parts, parts);
    QFETCH(Settings::Container, container);
    QFETCH(QString, codecs);
    QFETCH(double, seconds);
    QFETCH(QString, notMp4);

    TestPortal portal;
    // Several connections at once, as the program fetches by default.
    Settings settings;
    settings.container = container;
    Fetch fetch(serve(portal, parts), settings);
    const QTemporaryDir &root = fetch.root;
    ConsoleCapture console;
    QCOMPARE(runLesson(fetch.lesson, contentId, label, grade).status, Status::Done);

    // A fetch's lines; what the video holds is said after the join starts.
    QStringList expected{QStringLiteral("开始下载:"), label};
    for (int k = 1; k <= parts.size(); ++k)
        expected << QStringLiteral("正在下载第%1个分段").arg(k);
    expected << QStringLiteral("分段下载完成") << QStringLiteral("开始合并文件") << QString();
    if (container == Settings::Container::Mp4)
        expected << QStringLiteral("视频写为MP4格式...");
    if (!notMp4.isEmpty())
        expected << QStringLiteral("无法写为MP4，视频按TS格式保存：") + notMp4;
    expected << QStringLiteral("合并文件完毕...") << QStringLiteral("开始写入下载记录：") << label
             << QStringLiteral("开始删除缓存TS文件...") << QStringLiteral("删除完成...");
    QCOMPARE(console.lines, expected);

    // Named after what it holds.
    const QString name =
        label + (codecs.isEmpty() ? QStringLiteral(".ts") : QStringLiteral(".mp4"));
    const QString video = root.path() + QLatin1Char('/') + grade + QLatin1Char('/') + name;
    if (codecs.isEmpty())
        QCOMPARE(readAll(video), joined(parts));
    else
        QCOMPARE(mp4Faults(video, codecs, seconds), QString());
    QCOMPARE(QDir(root.path() + QLatin1Char('/') + grade).entryList(QDir::Files | QDir::Hidden),
             QStringList{name});
    QCOMPARE(readAll(root.path() + QStringLiteral("/ydown.txt")), label.toUtf8() + '\n');
    QCOMPARE(fetch.cache(), QStringList());
}

// An MP4 video says what the lesson is, in the portal's own texts: those it
// did not give are left out, and none holds a control character or runs on
// without end. A transport stream says nothing.
void TestLessonFetchMp4::unmarkedEncodeRefused_data()
{
    QTest::addColumn<Parts>("parts");
    QTest::newRow("codec change, unmarked") << partsOf(hevc_) + partsOf(lesson_);
    QTest::newRow("codec change, unmarked, cut inside packets")
        << recut(partsOf(hevc_) + partsOf(lesson_), 50001);
}

// A new encode the playlist does not mark, whose timestamps start again, is
// no video a player goes through: neither an MP4 file (a track cannot hold
// both codecs) nor the segments joined, whose proof finds the timestamps
// going back. The segment there is fetched again once, then the lesson
// fails with what is wrong, and nothing is recorded.
void TestLessonFetchMp4::unmarkedEncodeRefused()
{
    QFETCH(Parts, parts);
    TestPortal portal;
    Fetch fetch(serve(portal, parts));
    ConsoleCapture console;
    const Outcome outcome = runLesson(fetch.lesson, contentId, label, grade);
    QCOMPARE(outcome.status, Status::Failed);
    QVERIFY2(outcome.cause.startsWith(QStringLiteral("视频核验未通过：")) &&
                 outcome.cause.contains(QStringLiteral("倒退")),
             qPrintable(outcome.cause));
    QVERIFY(!QFile::exists(fetch.root.path() + QStringLiteral("/ydown.txt")));
    QCOMPARE(folderEntries(fetch.root.path() + QLatin1Char('/') + grade),
             QStringList{QStringLiteral("log.txt")});
}

void TestLessonFetchMp4::tags_data()
{
    QTest::addColumn<LessonFacts>("facts");
    QTest::addColumn<Settings::Container>("container");
    QTest::addColumn<QVariantMap>("expected");

    const QString portal = QString::fromLatin1(Settings::defaultPortalHost);
    const LessonFacts every{QStringLiteral("2020-03-02"),
                            grade,
                            QStringLiteral("数学"),
                            QStringLiteral("（人教版）认识图形"),
                            QStringLiteral("张老师"),
                            contentId,
                            QStringLiteral("数学"),
                            QStringLiteral("人教"),
                            2,
                            5};
    const QVariantMap everyTag{
        {"title", "数学 （人教版）认识图形"},
        {"artist", "张老师"},
        {"date", "2020-03-02"},
        {"album", "七年级 数学 人教版"},
        {"show", "七年级 数学 人教版"},
        {"genre", "教育"},
        {"comment", QStringLiteral("内容ID：C7；门户：") + portal},
        {"track", "2/5"},
    };
    QTest::newRow("every fact") << every << Settings::Container::Mp4 << everyTag;

    LessonFacts odd = every;
    const QString hundred = QStringLiteral("长标题").repeated(33) + QStringLiteral("题");
    odd.title = QStringLiteral("语文\"古诗\"'两首'\n") + hundred + hundred + hundred;
    odd.aspect = QStringLiteral("第\t一课");
    odd.author = QStringLiteral("\r张\u0001老师\u2028");
    odd.subject = QStringLiteral("语文");
    odd.edition.clear();
    QVariantMap oddTag = everyTag;
    oddTag["title"] =
        (QStringLiteral("语文\"古诗\"'两首'") + hundred + hundred + hundred).left(maxTagCharacters);
    oddTag["artist"] = QStringLiteral("张老师");
    oddTag["album"] = QStringLiteral("七年级 语文");
    oddTag["show"] = QStringLiteral("七年级 语文");
    QTest::newRow("quotes, a line break and 300 characters")
        << odd << Settings::Container::Mp4 << oddTag;

    LessonFacts beyondBmp = every;
    beyondBmp.aspect = QString(maxTagCharacters, QLatin1Char('a')) + QStringLiteral("😀");
    beyondBmp.title = QStringLiteral("😀");
    QVariantMap beyondBmpTag = everyTag;
    // Cut by characters: the last one whole, never half a surrogate pair.
    beyondBmpTag["title"] = QStringLiteral("😀 ") + QString(maxTagCharacters - 2, QLatin1Char('a'));
    QTest::newRow("cut after a character beyond the BMP")
        << beyondBmp << Settings::Container::Mp4 << beyondBmpTag;

    LessonFacts sparse{QStringLiteral("2020-03-02"),
                       grade,
                       QStringLiteral("语文"),
                       QString(),
                       QString(),
                       contentId,
                       QStringLiteral("语文")};
    QTest::newRow("no aspect, teacher, edition or position")
        << sparse << Settings::Container::Mp4
        << QVariantMap{{"title", "语文"},
                       {"date", "2020-03-02"},
                       {"album", "七年级 语文"},
                       {"show", "七年级 语文"},
                       {"genre", "教育"},
                       {"comment", QStringLiteral("内容ID：C7；门户：") + portal}};
    QTest::newRow("nothing known") << LessonFacts() << Settings::Container::Mp4 << QVariantMap();
    QTest::newRow("--container ts") << every << Settings::Container::Ts << QVariantMap();
}

void TestLessonFetchMp4::tags()
{
    QFETCH(LessonFacts, facts);
    QFETCH(Settings::Container, container);
    QFETCH(QVariantMap, expected);

    TestPortal portal;
    Settings settings;
    settings.container = container;
    Fetch fetch(serve(portal, partsOf(lesson_)), settings);
    ConsoleCapture console;
    QCOMPARE(awaitFinished(&fetch.lesson, &LessonFetch::finished,
                           [&] { fetch.lesson.start(contentId, label, grade, facts); })
                 .status,
             Status::Done);
    const QString video =
        gradeFolder(fetch.root) + QLatin1Char('/') + label +
        (container == Settings::Container::Mp4 ? QStringLiteral(".mp4") : QStringLiteral(".ts"));
    QCOMPARE(probedTags(video), expected);
}

// A segment that is no transport stream, or holds no audio or video packet,
// is asked for again and, when it stays so, fails the lesson with a line that
// names it: it goes into no video, not even the plain join, and nothing is
// recorded. The segments that were good stay for the next attempt, which asks
// again for the junk one only.
void TestLessonFetchMp4::junk_data()
{
    QTest::addColumn<QList<QByteArray>>("bodies");
    QTest::addColumn<int>("gzipAt"); // the segment sent compressed, unasked; -1: none
    QTest::addColumn<int>("bad");    // the first junk segment, from 1
    QTest::addColumn<QString>("cause");
    const QByteArray nulls = nullPackets();
    const QByteArray tables = programTablesOf(readAll(lesson_.files.at(0)));
    const QByteArray noise = syncNoise();
    const QByteArray zeros(8 << 20, '\0');
    const QString notTs = QStringLiteral("第%1个分段不是MPEG传输流");
    const QString noMedia = QStringLiteral("第%1个分段没有音频或视频数据");
    QTest::newRow("null packets only")
        << QList<QByteArray>{nulls, nulls, nulls} << -1 << 1 << noMedia;
    QTest::newRow("program tables only") << QList<QByteArray>{tables, tables} << -1 << 1 << noMedia;
    QTest::newRow("all zero-length")
        << QList<QByteArray>{QByteArray(), QByteArray()} << -1 << 1 << notTs;
    QTest::newRow("noise with sync bytes") << QList<QByteArray>{noise, noise} << -1 << 1 << noMedia;
    QTest::newRow("zeros sent as gzip") << QList<QByteArray>{zeros} << 0 << 1 << notTs;
    QList<QByteArray> good;
    for (const Part &part : partsOf(lesson_) + partsOf(lesson_) + partsOf(lesson_))
        good << part.body;
    QList<QByteArray> amongGood = good;
    amongGood[1] = zeros;
    QTest::newRow("zeros sent as gzip among good segments") << amongGood << 1 << 2 << notTs;
    amongGood[1] = "<html><body>busy, try later</body></html>";
    QTest::newRow("a page among good segments") << amongGood << -1 << 2 << notTs;
    amongGood[1] = tables;
    QTest::newRow("program tables among good segments") << amongGood << -1 << 2 << noMedia;
    amongGood = good;
    amongGood.last() = nulls;
    QTest::newRow("null packets last") << amongGood << -1 << int(good.size()) << noMedia;
}

void TestLessonFetchMp4::junk()
{
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(int, gzipAt);
    QFETCH(int, bad);
    QFETCH(QString, cause);
    Parts parts;
    for (const QByteArray &body : bodies)
        parts.append({"#EXTINF:1.0,", false, body});
    TestPortal portal;
    const QString playUrl = serve(portal, parts);
    if (gzipAt >= 0) {
        TestPortal::Answer packed = TestPortal::ok(gzipped(bodies.at(gzipAt)), "video/mp2t");
        packed.headers = {{"Content-Encoding", "gzip"}};
        portal.setAnswer("/live/seg/p" + QByteArray::number(gzipAt) + ".ts", packed);
    }
    // One connection: the segments come in order, so the first junk one ends it.
    Settings settings;
    settings.connections = 1;
    Fetch fetch(playUrl, settings);
    RetryRule quick;
    quick.firstPauseMs = 1;
    fetch.lesson.setRetryRule(quick);
    const QTemporaryDir &root = fetch.root;
    ConsoleCapture console;
    QCOMPARE(runLesson(fetch.lesson, contentId, label, grade).status, Status::Failed);
    const QString why = cause.arg(bad);
    const QByteArray badPath = "/live/seg/p" + QByteArray::number(bad - 1) + ".ts";
    QCOMPARE(portal.count(badPath), RetryRule::attempts);
    QCOMPARE(console.lines.filter(QStringLiteral("重新请求第%1个分段").arg(bad)).size(),
             RetryRule::attempts - 1);
    QVERIFY2(console.lines.contains(QStringLiteral("分段获取出错：") + portal.url(badPath) +
                                    QStringLiteral("：") + why),
             qPrintable(console.lines.join(QLatin1Char('|'))));
    QVERIFY(!console.lines.contains(QStringLiteral("开始合并文件")));
    QCOMPARE(QDir(gradeFolder(root)).entryList(QDir::Files | QDir::Hidden), QStringList{"log.txt"});
    QCOMPARE(readAll(gradeFolder(root) + QStringLiteral("/log.txt")),
             (contentId + QStringLiteral("：下载失败\n")).toUtf8());
    QVERIFY(!QFile::exists(root.path() + QStringLiteral("/ydown.txt")));
    QStringList kept{QStringLiteral(".quorvel-lesson")};
    for (int k = 1; k < bad; ++k)
        kept << QStringLiteral("%1.piece").arg(k);
    QStringList got = fetch.kept();
    got.sort();
    kept.sort();
    QCOMPARE(got, kept);
    // The next attempt asks again for the junk segment, not for those kept.
    QCOMPARE(runLesson(fetch.lesson, contentId, label, grade).status, Status::Failed);
    QCOMPARE(portal.count(badPath), 2 * RetryRule::attempts);
    if (bad > 1)
        QCOMPARE(portal.count("/live/seg/p0.ts"), 1);
}

// Junk once, the segment the next time: the lesson is whole.
void TestLessonFetchMp4::junkOnce()
{
    const Parts parts = partsOf(lesson_);
    TestPortal portal;
    const QString playUrl = serve(portal, parts);
    portal.setAnswers("/live/seg/p1.ts", {TestPortal::ok(QByteArray(4096, '\0'), "video/mp2t"),
                                          TestPortal::ok(parts.at(1).body, "video/mp2t")});
    Fetch fetch(playUrl);
    RetryRule quick;
    quick.firstPauseMs = 1;
    fetch.lesson.setRetryRule(quick);
    ConsoleCapture console;
    QCOMPARE(runLesson(fetch.lesson, contentId, label, grade).status, Status::Done);
    QCOMPARE(
        console.lines
            .filter(QStringLiteral("重新请求第2个分段（第2次，共6次）：第2个分段不是MPEG传输流"))
            .size(),
        1);
    QCOMPARE(mp4Faults(gradeFolder(fetch.root) + QLatin1Char('/') + label + QStringLiteral(".mp4"),
                       "h264,aac", lesson_.seconds),
             QString());
}

// A stop while one large segment is remuxed lands within the pass: promptly,
// with no video and no record line.
void TestLessonFetchMp4::stopDuringRemux()
{
    const QByteArray one = readAll(lesson_.files.at(0));
    QByteArray large;
    while (large.size() < (40 << 20))
        large += one;
    TestPortal portal;
    Fetch fetch(serve(portal, {{"#EXTINF:400.0,", false, large}}));
    const QTemporaryDir &root = fetch.root;
    QElapsedTimer sinceStop;
    setConsoleSink([&](const ConsoleEvent &event) {
        if (event.text == QStringLiteral("视频写为MP4格式...")) {
            QTimer::singleShot(20, [&] {
                sinceStop.start();
                fetch.lesson.cancel();
            });
        }
    });
    const Outcome outcome = runLesson(fetch.lesson, contentId, label, grade);
    const qint64 tookMs = sinceStop.elapsed();
    setConsoleSink(nullptr);
    QCOMPARE(outcome.status, Status::Cancelled);
    QVERIFY(sinceStop.isValid());
    QVERIFY2(tookMs < 1000, qPrintable(QString::number(tookMs)));
    QCOMPARE(QDir(gradeFolder(root)).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(!QFile::exists(root.path() + QStringLiteral("/ydown.txt")));
    // The segment that was in stays for the next attempt.
    QCOMPARE(fetch.kept(),
             QStringList({QStringLiteral(".quorvel-lesson"), QStringLiteral("1.piece")}));
}

void TestLessonFetchMp4::linkAtVideoName_data()
{
    QTest::addColumn<Settings::Container>("container");
    QTest::addColumn<QString>("extension");
    QTest::newRow("mp4") << Settings::Container::Mp4 << ".mp4";
    QTest::newRow("ts") << Settings::Container::Ts << ".ts";
}

// A link at the video's name is replaced by the video; what it points at
// stays as it was.
void TestLessonFetchMp4::linkAtVideoName()
{
    QFETCH(Settings::Container, container);
    QFETCH(QString, extension);
    TestPortal portal;
    const QString playUrl = serve(portal, partsOf(lesson_));
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "the user's own");
    QVERIFY(QDir().mkpath(gradeFolder(root)));
    const QString video = gradeFolder(root) + QLatin1Char('/') + label + extension;
    QVERIFY(QFile::link(victim, video));
    Network network{Settings()};
    Settings settings;
    settings.container = container;
    LessonFetch fetch(
        &network, root.path(), settings,
        [&playUrl](const QString &, const LessonFetch::PlayAnswer &answer) { answer(playUrl); });
    ConsoleCapture console;
    QCOMPARE(runLesson(fetch, contentId, label, grade).status, Status::Done);
    QCOMPARE(readAll(victim), QByteArray("the user's own"));
    QVERIFY(!QFileInfo(video).isSymLink());
    if (container == Settings::Container::Mp4)
        QCOMPARE(mp4Faults(video, "h264,aac", lesson_.seconds), QString());
    else
        QCOMPARE(readAll(video), joined(partsOf(lesson_)));
}

// The remux under way while the segments arrive stops with the fetch; the
// segments that were in stay for the next attempt.
void TestLessonFetchMp4::segmentMissing()
{
    TestPortal portal;
    const QString playUrl = serve(portal, partsOf(lesson_));
    TestPortal::Answer gone;
    gone.status = 404;
    portal.setAnswer("/live/seg/p2.ts", gone);
    Fetch fetch(playUrl);
    const QTemporaryDir &root = fetch.root;
    ConsoleCapture console;
    QCOMPARE(runLesson(fetch.lesson, contentId, label, grade).status, Status::Failed);
    QVERIFY(!console.lines.contains(QStringLiteral("视频写为MP4格式...")));
    QCOMPARE(QDir(root.path() + QLatin1Char('/') + grade).entryList(QDir::Files),
             QStringList{"log.txt"});
    // Those that had arrived whole, and no temporary of one on its way.
    const QStringList kept = fetch.kept();
    QVERIFY2(kept.value(0) == QStringLiteral(".quorvel-lesson") &&
                 !kept.contains(QStringLiteral("3.piece")) &&
                 kept.filter(QStringLiteral(".part")).isEmpty(),
             qPrintable(kept.join(QLatin1Char(' '))));
    QVERIFY(!QFile::exists(root.path() + QStringLiteral("/ydown.txt")));
}

QTEST_GUILESS_MAIN(TestLessonFetchMp4)
#include "tst_lessonfetchmp4.moc"
