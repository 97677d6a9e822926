#include "download/lessonfetch.h"
#include "testportal/testportal.h"
#include "tests/support/mp4check.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"

#include <QNetworkAccessManager>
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
    void segmentMissing();

private:
    QTemporaryDir media_;
    HlsCut lesson_;  // H.264 and AAC
    HlsCut restart_; // a separate encode
    HlsCut sound_;   // sound alone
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

QByteArray joined(const Parts &parts)
{
    QByteArray all;
    for (const Part &part : parts)
        all += part.body;
    return all;
}

} // namespace

Q_DECLARE_METATYPE(Parts)
Q_DECLARE_METATYPE(Settings::Container)

void TestLessonFetchMp4::initTestCase()
{
    QVERIFY(media_.isValid());
    lesson_ = cutHls(media_.path(), "a", testSources(3) + lessonCodecs());
    restart_ = cutHls(media_.path(), "b", testSources(2, "testsrc2") + lessonCodecs());
    sound_ = cutHls(media_.path(), "c",
                    strings({"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac"}));
    for (const HlsCut *cut : {&lesson_, &restart_, &sound_})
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
    Parts withPage = partsOf(lesson_);
    withPage[1].body = "<html><body>busy, try later</body></html>";
    QTest::newRow("a segment that is not MPEG-TS")
        << withPage << mp4 << QString() << 0.0 << "第2个分段不是MPEG传输流";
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
    const QString playUrl = serve(portal, parts);
    QTemporaryDir root;
    QNetworkAccessManager network;
    // Several connections at once, as the program fetches by default.
    Settings settings;
    settings.container = container;
    LessonFetch fetch(&network, root.path(), settings,
                      [&playUrl](const QString &) { return std::optional<QString>(playUrl); });
    ConsoleCapture console;
    QCOMPARE(fetch.run(contentId, label, grade), LessonFetch::Outcome::Done);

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

    const QString video =
        root.path() + QLatin1Char('/') + grade + QLatin1Char('/') + label + QStringLiteral(".mp4");
    if (codecs.isEmpty())
        QCOMPARE(readAll(video), joined(parts));
    else
        QCOMPARE(mp4Faults(video, codecs, seconds), QString());
    QCOMPARE(QDir(root.path() + QLatin1Char('/') + grade).entryList(QDir::Files),
             QStringList{label + QStringLiteral(".mp4")});
    QCOMPARE(readAll(root.path() + QStringLiteral("/ydown.txt")), label.toUtf8() + '\n');
    QCOMPARE(QDir(root.path() + QStringLiteral("/cache")).entryList(QDir::Files), QStringList());
}

// The remux under way while the segments arrive stops with the fetch, and
// the lesson's cache files go.
void TestLessonFetchMp4::segmentMissing()
{
    TestPortal portal;
    const QString playUrl = serve(portal, partsOf(lesson_));
    TestPortal::Answer gone;
    gone.status = 404;
    portal.setAnswer("/live/seg/p2.ts", gone);
    QTemporaryDir root;
    QNetworkAccessManager network;
    LessonFetch fetch(&network, root.path(), Settings(),
                      [&playUrl](const QString &) { return std::optional<QString>(playUrl); });
    ConsoleCapture console;
    QCOMPARE(fetch.run(contentId, label, grade), LessonFetch::Outcome::Failed);
    QVERIFY(!console.lines.contains(QStringLiteral("视频写为MP4格式...")));
    QCOMPARE(QDir(root.path() + QLatin1Char('/') + grade).entryList(QDir::Files),
             QStringList{"log.txt"});
    QCOMPARE(QDir(root.path() + QStringLiteral("/cache")).entryList(QDir::Files), QStringList());
    QVERIFY(!QFile::exists(root.path() + QStringLiteral("/ydown.txt")));
}

QTEST_GUILESS_MAIN(TestLessonFetchMp4)
#include "tst_lessonfetchmp4.moc"
