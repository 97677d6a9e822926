#include "download/lessoncache.h"
#include "download/lessonfetch.h"
#include "download/planrun.h"
#include "mux/videofile.h"
#include "net/network.h"
#include "support/freshfile.h"
#include "support/settings.h"
#include "testportal/testportal.h"
#include "tests/support/hlslessons.h"
#include "tests/support/lessonrun.h"
#include "tests/support/mp4check.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"

#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/time.h>
#include <unistd.h>

Q_DECLARE_METATYPE(Settings::Container)

// A lesson cut short (a segment that fails past its retries and comes back
// later, or a stop) fetched again: only what was missing is asked for, and
// the video is the one an uninterrupted fetch makes. And what the cache
// keeps, replaces and removes.
class TestLessonResume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resume_data();
    void resume();
    void resumeFromAnotherAddress_data();
    void resumeFromAnotherAddress();
    void changedPlaylist();
    void lessonOnAir();
    void reencoded_data();
    void reencoded();
    void unsoundPiecesFetchedAgain();
    void damagedPiecesFetchedAgain_data();
    void damagedPiecesFetchedAgain();
    void plantedLinkNotWrittenThrough_data();
    void plantedLinkNotWrittenThrough();
    void fullDeviceWords();
    void fullDisk_data();
    void fullDisk();
    void contentIdStaysInside_data();
    void contentIdStaysInside();
    void sweep_data();
    void sweep();
    void planBeginSweeps_data();
    void planBeginSweeps();
    void videoTemporaries();
};

namespace
{
const QString contentId = QStringLiteral("C7");
const QString label = QStringLiteral("2020-03-02-七年级-数学-续传-张老师C7");
const QString grade = QStringLiteral("七年级");
// Short pauses between transient retries, so that six attempts take little time.
const RetryRule quickRetries{20, 30000};

// The lesson of four MPEG-TS segments, as ffmpeg lists them.
HlsLesson plainLesson()
{
    HlsLesson lesson;
    lesson.playlist = hlsMedia().playlist;
    for (int i = 0; i < hlsMedia().names.size(); ++i)
        lesson.files.insert(hlsMedia().names.at(i), hlsMedia().segments.at(i));
    return lesson;
}

HlsLesson lessonOf(const QString &kind)
{
    return kind == QLatin1String("plain") ? plainLesson() : hlsLesson(kind);
}

// The files a playlist names, in order, as served below /live/.
QList<QByteArray> servedPaths(const QByteArray &playlist)
{
    QList<QByteArray> paths;
    for (const QByteArray &line : playlist.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            paths << "/live/" + line;
    return paths;
}

// A lesson's files below /live/, its playlist at /live/abc.mp4.m3u8.
struct Served {
    TestPortal portal;
    Network network{Settings()};

    explicit Served(const HlsLesson &lesson)
    {
        setPlaylist(lesson.playlist);
        const QMap<QString, QByteArray> files = lesson.files;
        portal.setFallback(
            [files](const TestPortal::Request &request) -> std::optional<TestPortal::Answer> {
                const QString name = QString::fromUtf8(request.path.mid(6));
                if (!request.path.startsWith("/live/") || !files.contains(name))
                    return std::nullopt;
                return TestPortal::ok(files.value(name), "video/mp2t");
            });
    }
    void setPlaylist(const QByteArray &playlist)
    {
        portal.setAnswer("/live/abc.mp4.m3u8",
                         TestPortal::ok(playlist, "application/vnd.apple.mpegurl"));
    }
    std::unique_ptr<LessonFetch> make(const QString &root, Settings::Container container)
    {
        Settings settings;
        settings.timeoutMs = 5000;
        settings.connections = 1;
        settings.container = container;
        auto fetch = std::make_unique<LessonFetch>(
            &network, root, settings,
            [this](const QString &, const LessonFetch::PlayAnswer &answer) {
                answer(portal.url(QStringLiteral("/live/abc.mp4.m3u8")));
            });
        fetch->setRetryRule(quickRetries);
        return fetch;
    }
    // A first attempt in `root` that fails where `path` is refused, leaving
    // the pieces before it.
    void failOnce(const QString &root, Settings::Container container, const QByteArray &path)
    {
        portal.setAnswer(path, TestPortal::Answer{404});
        const std::unique_ptr<LessonFetch> fetch = make(root, container);
        ConsoleCapture console;
        QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Failed);
    }
    // Requests for each of `paths` so far.
    QMap<QByteArray, int> counts(const QList<QByteArray> &paths) const
    {
        QMap<QByteArray, int> counted;
        for (const QByteArray &path : paths)
            counted[path] = 0;
        for (const TestPortal::Request &request : portal.requests())
            if (counted.contains(request.path))
                ++counted[request.path];
        return counted;
    }
};

// A manifest of ours for lesson `id`, listing `count` pieces.
QByteArray manifestOf(const QString &id, int count)
{
    QList<LessonPiece> pieces;
    for (int k = 1; k <= count; ++k)
        pieces.append(LessonPiece{QStringLiteral("s%1.ts").arg(k)});
    return LessonCache::manifest(id, pieces);
}

// A small disk of its own (tmpfs) at a temporary folder, for as long as it
// lives; `mounted` is false where the system allows no mount.
struct SmallDisk {
    QTemporaryDir dir;
    bool mounted = false;
    explicit SmallDisk(qint64 bytes)
    {
        const QByteArray options = "size=" + QByteArray::number((bytes + 4095) / 4096 * 4096);
        mounted = dir.isValid() && ::mount("tmpfs", QFile::encodeName(dir.path()).constData(),
                                           "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
};

void setAge(const QString &path, int days)
{
    const qint64 seconds = QDateTime::currentSecsSinceEpoch() - qint64(days) * 24 * 3600;
    const timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    QVERIFY(::lutimes(QFile::encodeName(path).constData(), times) == 0);
}

// The cache folder of a lesson stopped with its first three pieces in, as a
// damage case finds it: their bytes as the second one was placed, and a name
// outside the cache that the damage may use.
struct KeptPieces {
    QString lessonDir;
    HlsLesson media;
    QByteArray second;
    QString outside;

    QString piece(int number) const { return lessonDir + QStringLiteral("/%1.piece").arg(number); }
};
} // namespace

// What a damage case does to the kept pieces.
using Damage = std::function<void(const KeptPieces &)>;
Q_DECLARE_METATYPE(Damage)

void TestLessonResume::initTestCase()
{
    QVERIFY2(hlsMedia().segments.size() >= 4, "ffmpeg made no HLS media");
}

void TestLessonResume::resume_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Settings::Container>("container");
    QTest::addColumn<bool>("stopped"); // else a segment fails past its retries
    for (const Settings::Container container : {Settings::Container::Mp4, Settings::Container::Ts})
        for (const char *kind : {"plain", "aes", "fmp4"})
            for (const bool stopped : {false, true})
                QTest::addRow("%s, %s, %s", kind,
                              container == Settings::Container::Mp4 ? "mp4" : "ts",
                              stopped ? "stopped" : "failed")
                    << QString::fromLatin1(kind) << container << stopped;
    // Every piece a range of the one file: counted by request, not by path.
    QTest::newRow("ranges, mp4, stopped")
        << QStringLiteral("ranges") << Settings::Container::Mp4 << true;
}

void TestLessonResume::resume()
{
    QFETCH(QString, kind);
    QFETCH(Settings::Container, container);
    QFETCH(bool, stopped);
    const HlsLesson &media = lessonOf(kind);
    QVERIFY2(media.ok(), "ffmpeg or openssl made no lesson");
    const QList<QByteArray> paths = servedPaths(media.playlist);
    const int pieces = paths.size() + (kind.startsWith(QLatin1String("fmp4")) ? 1 : 0);
    QVERIFY(pieces >= 3);
    // About 60 % of the lesson is in when it is cut short.
    const int in = (pieces * 6 + 5) / 10;

    // The uninterrupted fetch, in a root of its own.
    QByteArray whole;
    QMap<QByteArray, int> once;
    {
        Served served(media);
        QTemporaryDir root;
        const std::unique_ptr<LessonFetch> fetch = served.make(root.path(), container);
        ConsoleCapture console;
        QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
        whole = readAll(fetch->videoPath());
        once = served.counts(paths);
    }

    Served served(media);
    QTemporaryDir root;
    QByteArray failing;
    {
        const std::unique_ptr<LessonFetch> fetch = served.make(root.path(), container);
        if (stopped) {
            QObject::connect(fetch.get(), &LessonFetch::progress, [&](int completed, int, qint64) {
                if (completed == in)
                    fetch->cancel();
            });
        } else {
            // The piece after those in: a media segment's file, as the
            // section, when there is one, comes first.
            failing = paths.at(in - (pieces - paths.size()));
            // Busy past the six attempts, then back.
            QList<TestPortal::Answer> answers;
            for (int attempt = 0; attempt < RetryRule::attempts; ++attempt)
                answers << TestPortal::Answer{503};
            answers << TestPortal::ok(media.files.value(QString::fromUtf8(failing.mid(6))),
                                      "video/mp2t");
            served.portal.setAnswers(failing, answers);
        }
        ConsoleCapture console;
        QCOMPARE(runLesson(*fetch, contentId, label, grade).status,
                 stopped ? Status::Cancelled : Status::Failed);
        QVERIFY(folderEntries(root.filePath(grade)) == QStringList() ||
                folderEntries(root.filePath(grade)) == QStringList{QStringLiteral("log.txt")});
    }
    const QMap<QByteArray, int> first = served.counts(paths);

    qint64 kept = 0; // the bytes of the pieces in
    for (int k = 1; k <= in; ++k)
        kept += QFileInfo(root.filePath(QStringLiteral("cache/%1/%2.piece").arg(contentId).arg(k)))
                    .size();
    QVERIFY(kept > 0);
    const std::unique_ptr<LessonFetch> fetch = served.make(root.path(), container);
    QList<QPair<int, qint64>> progress;
    QObject::connect(fetch.get(), &LessonFetch::progress, [&](int completed, int, qint64 bytes) {
        progress.append({completed, bytes});
    });
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    // The lesson's progress starts from what was in, as its bar and its
    // estimate from the average segment take it.
    QCOMPARE(progress.first(), qMakePair(in, kept));
    QVERIFY2(
        console.lines.contains(
            QStringLiteral("沿用上次已下载的%1个分段，只下载其余%2个").arg(in).arg(pieces - in)),
        qPrintable(console.lines.join(QLatin1Char('|'))));
    QCOMPARE(readAll(fetch->videoPath()), whole);

    // Each piece asked for once in all, the failing one's six failed
    // attempts aside; the second run only for the rest.
    const QMap<QByteArray, int> all = served.counts(paths);
    for (const QByteArray &path : paths) {
        const int failed = path == failing ? 6 : 0;
        QVERIFY2(all.value(path) - failed == once.value(path), path.constData());
        if (kind != QLatin1String("ranges"))
            QVERIFY2((all.value(path) - first.value(path) == 1) ==
                         (paths.indexOf(path) >= in - (pieces - paths.size())),
                     path.constData());
    }
    QCOMPARE(folderEntries(root.filePath(QStringLiteral("cache"))), QStringList());
}

// The lesson served from another address the next time (a portal on another
// host or port) is still the same lesson: its key and its initialization
// section are known by their place on the server, not by its address.
void TestLessonResume::resumeFromAnotherAddress_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("aes") << QStringLiteral("aes");
    QTest::newRow("fmp4") << QStringLiteral("fmp4");
}

void TestLessonResume::resumeFromAnotherAddress()
{
    QFETCH(QString, kind);
    const HlsLesson &media = lessonOf(kind);
    QVERIFY2(media.ok(), "ffmpeg or openssl made no lesson");
    const QList<QByteArray> paths = servedPaths(media.playlist);
    QTemporaryDir root;
    int in = 0;
    {
        Served before(media);
        const std::unique_ptr<LessonFetch> fetch =
            before.make(root.path(), Settings::Container::Mp4);
        QObject::connect(fetch.get(), &LessonFetch::progress, [&](int completed, int, qint64) {
            if (completed == 2) {
                in = completed;
                fetch->cancel();
            }
        });
        ConsoleCapture console;
        QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Cancelled);
    }
    QCOMPARE(in, 2);
    Served after(media);
    const std::unique_ptr<LessonFetch> fetch = after.make(root.path(), Settings::Container::Mp4);
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    QVERIFY2(console.lines.filter(QStringLiteral("沿用上次已下载的2个分段")).size() == 1,
             qPrintable(console.lines.join(QLatin1Char('|'))));
}

// A playlist that changed since the lesson was cut short starts it over; the
// user's files, in the lesson's folder and beside it, stay.
void TestLessonResume::changedPlaylist()
{
    const HlsLesson media = plainLesson();
    Served served(media);
    QTemporaryDir root;
    const QString lessonDir = root.filePath(QStringLiteral("cache/") + contentId);
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("cache"))));
    // Named as a segment, and as our own piece, beside the lesson's folder.
    writeFile(root.filePath(QStringLiteral("cache/s000.ts")), "user's s000");
    writeFile(root.filePath(QStringLiteral("cache/1.piece")), "user's piece");
    const QList<QByteArray> paths = servedPaths(media.playlist);
    served.failOnce(root.path(), Settings::Container::Mp4, paths.at(2));
    QCOMPARE(folderEntries(lessonDir),
             QStringList({QStringLiteral(".quorvel-lesson"), QStringLiteral("1.piece"),
                          QStringLiteral("2.piece")}));
    writeFile(lessonDir + QStringLiteral("/notes.txt"), "notes");

    // The same segments under other URIs: another playlist.
    served.setPlaylist(QByteArray(media.playlist).replace(".ts", ".ts?v=2"));
    served.portal.setAnswer(
        paths.at(2), TestPortal::ok(media.files.value(QStringLiteral("s002.ts")), "video/mp2t"));
    const std::unique_ptr<LessonFetch> fetch = served.make(root.path(), Settings::Container::Mp4);
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    QVERIFY(!console.lines.join(QLatin1Char('|')).contains(QStringLiteral("沿用")));
    const QMap<QByteArray, int> counts = served.counts(paths);
    QCOMPARE(counts.value(paths.at(0)), 2);
    QCOMPARE(counts.value(paths.at(1)), 2);
    QCOMPARE(counts.value(paths.at(3)), 1);

    QCOMPARE(folderEntries(lessonDir), QStringList{QStringLiteral("notes.txt")});
    QCOMPARE(readAll(root.filePath(QStringLiteral("cache/s000.ts"))), QByteArray("user's s000"));
    QCOMPARE(readAll(root.filePath(QStringLiteral("cache/1.piece"))), QByteArray("user's piece"));
}

// A playlist that grows when read again is a lesson on air: it fails, records
// nothing and leaves the pieces of an earlier attempt for when it has ended.
void TestLessonResume::lessonOnAir()
{
    const HlsLesson media = plainLesson();
    Served served(media);
    QTemporaryDir root;
    const QString lessonDir = root.filePath(QStringLiteral("cache/") + contentId);
    const QList<QByteArray> paths = servedPaths(media.playlist);
    served.failOnce(root.path(), Settings::Container::Mp4, paths.at(2));
    served.portal.setAnswer(
        paths.at(2), TestPortal::ok(media.files.value(QStringLiteral("s002.ts")), "video/mp2t"));
    const QStringList kept = folderEntries(lessonDir);
    QCOMPARE(kept.size(), 3);

    const QByteArray open = QByteArray(media.playlist).replace("#EXT-X-ENDLIST\n", "");
    const QByteArray shorter = open.left(open.lastIndexOf("#EXTINF"));
    served.portal.setAnswers("/live/abc.mp4.m3u8",
                             {TestPortal::ok(shorter, "application/vnd.apple.mpegurl"),
                              TestPortal::ok(open, "application/vnd.apple.mpegurl")});
    const std::unique_ptr<LessonFetch> fetch = served.make(root.path(), Settings::Container::Mp4);
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Failed);
    QVERIFY2(console.lines.contains(QStringLiteral("课程仍在直播，结束后再下载")),
             qPrintable(console.lines.join(QLatin1Char('|'))));
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral("ydown.txt"))));
    QCOMPARE(folderEntries(root.filePath(grade)), QStringList{QStringLiteral("log.txt")});
    QCOMPARE(folderEntries(lessonDir), kept);
    QCOMPARE(served.counts(paths).value(paths.at(3)), 0);

    // Once it has ended, the lesson goes on from the pieces kept.
    served.setPlaylist(media.playlist);
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    const QMap<QByteArray, int> counts = served.counts(paths);
    QCOMPARE(counts.value(paths.at(0)), 1);
    QCOMPARE(counts.value(paths.at(3)), 1);
}

void TestLessonResume::reencoded_data()
{
    QTest::addColumn<QStringList>("encode"); // ffmpeg's arguments for the new encode
    QTest::addColumn<QString>("codecs");
    QTest::addColumn<QString>("size");
    QStringList larger = testSources(4);
    larger.replaceInStrings(QStringLiteral("size=160x120"), QStringLiteral("size=320x240"));
    QTest::newRow("other picture size") << larger + lessonCodecs() << "h264,aac"
                                        << "320,240";
    QTest::newRow("other codec") << testSources(4) +
                                        strings({"-c:v", "libx265", "-x265-params",
                                                 "log-level=none", "-g", "10", "-c:a", "aac"})
                                 << "hevc,aac"
                                 << "160,120";
}

// A lesson re-encoded between two attempts under the same URIs: the pieces
// kept are of the old encode, so the lesson starts over rather than mix them.
void TestLessonResume::reencoded()
{
    QFETCH(QStringList, encode);
    QFETCH(QString, codecs);
    QFETCH(QString, size);
    const HlsLesson media = plainLesson();
    Served served(media);
    QTemporaryDir root;
    const QList<QByteArray> paths = servedPaths(media.playlist);
    served.failOnce(root.path(), Settings::Container::Mp4, paths.at(2));

    QTemporaryDir dir;
    const HlsCut cut = cutHls(dir.path(), QStringLiteral("s"), encode);
    QCOMPARE(cut.files.size(), paths.size());
    for (int k = 0; k < paths.size(); ++k)
        served.portal.setAnswer(paths.at(k),
                                TestPortal::ok(readAll(cut.files.at(k)), "video/mp2t"));
    const std::unique_ptr<LessonFetch> fetch = served.make(root.path(), Settings::Container::Mp4);
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    QCOMPARE(console.lines.filter(QStringLiteral("此课重新下载")).size(), 1);
    QCOMPARE(served.counts(paths).value(paths.at(0)), 2);
    const QString video = root.filePath(grade + QLatin1Char('/') + label + QStringLiteral(".mp4"));
    QCOMPARE(mp4Faults(video, codecs, cut.seconds), QString());
    QCOMPARE(probe(video, QStringLiteral("stream=width,height")).section(QLatin1Char('\n'), 0, 0),
             size);
}

// Only a piece that is a plain, non-empty file under its name counts: an
// empty one (what a system crash can leave), a link or a half-arrived
// temporary is fetched again.
void TestLessonResume::unsoundPiecesFetchedAgain()
{
    const HlsLesson media = plainLesson();
    Served served(media);
    QTemporaryDir root;
    const QString lessonDir = root.filePath(QStringLiteral("cache/") + contentId);
    const QList<QByteArray> paths = servedPaths(media.playlist);
    served.failOnce(root.path(), Settings::Container::Ts, paths.at(3));
    writeFile(lessonDir + QStringLiteral("/1.piece"), QByteArray());
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(QStringLiteral("s.ts")),
              media.files.value(QStringLiteral("s001.ts")));
    QVERIFY(QFile::remove(lessonDir + QStringLiteral("/2.piece")));
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("s.ts")),
                        lessonDir + QStringLiteral("/2.piece")));
    writeFile(lessonDir + QStringLiteral("/4.piece.part"), "half");
    served.portal.setAnswer(
        paths.at(3), TestPortal::ok(media.files.value(QStringLiteral("s003.ts")), "video/mp2t"));
    const std::unique_ptr<LessonFetch> fetch = served.make(root.path(), Settings::Container::Ts);
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    QVERIFY(console.lines.contains(QStringLiteral("沿用上次已下载的1个分段，只下载其余3个")));
    QCOMPARE(readAll(fetch->videoPath()), hlsMedia().joined());
    const QMap<QByteArray, int> counts = served.counts(paths);
    QCOMPARE(counts.value(paths.at(0)), 2);
    QCOMPARE(counts.value(paths.at(1)), 2);
    QCOMPARE(counts.value(paths.at(2)), 1);
    // The link went, never written through.
    QCOMPARE(readAll(elsewhere.filePath(QStringLiteral("s.ts"))),
             media.files.value(QStringLiteral("s001.ts")));
}

void TestLessonResume::damagedPiecesFetchedAgain_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QList<int>>("again"); // the pieces (from 1) fetched again
    QTest::newRow("cut to half") << Damage([](const KeptPieces &kept) {
        writeFile(kept.piece(2), kept.second.left(kept.second.size() / 2));
    }) << QList<int>{2};
    QTest::newRow("a byte flipped") << Damage([](const KeptPieces &kept) {
        QByteArray flipped = kept.second;
        flipped[flipped.size() / 2] = char(~flipped.at(flipped.size() / 2));
        writeFile(kept.piece(2), flipped);
    }) << QList<int>{2};
    QTest::newRow("doubled") << Damage([](const KeptPieces &kept) {
        writeFile(kept.piece(2), kept.second + kept.second);
    }) << QList<int>{2};
    QTest::newRow("two swapped") << Damage([](const KeptPieces &kept) {
        const QByteArray first = readAll(kept.piece(1));
        writeFile(kept.piece(1), kept.second);
        writeFile(kept.piece(2), first);
    }) << QList<int>{1, 2};
    QTest::newRow("a hard link to the same bytes elsewhere") << Damage([](const KeptPieces &kept) {
        writeFile(kept.outside, kept.second);
        QVERIFY(QFile::remove(kept.piece(2)));
        QVERIFY(::link(QFile::encodeName(kept.outside).constData(),
                       QFile::encodeName(kept.piece(2)).constData()) == 0);
    }) << QList<int>{2};
    // A piece that took its name, as a crash may leave it, before its line
    // reached the manifest.
    QTest::newRow("placed, but not in the manifest") << Damage([](const KeptPieces &kept) {
        writeFile(kept.piece(3), kept.media.files.value(QStringLiteral("s002.ts")));
        QFile manifest(kept.lessonDir + QStringLiteral("/.quorvel-lesson"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        QByteArray text = manifest.readAll();
        manifest.close();
        text.truncate(text.lastIndexOf("piece 3 "));
        writeFile(manifest.fileName(), text);
    }) << QList<int>{3};
}

// A complete piece counts only as the bytes it was placed with: one damaged
// since (a power cut, a stray tool) or one that also has a name outside is
// fetched again, and the video is the one an uninterrupted fetch makes.
void TestLessonResume::damagedPiecesFetchedAgain()
{
    QFETCH(Damage, damage);
    QFETCH(QList<int>, again);
    const HlsLesson media = plainLesson();
    Served served(media);
    QTemporaryDir root;
    const QList<QByteArray> paths = servedPaths(media.playlist);
    served.failOnce(root.path(), Settings::Container::Ts, paths.at(3));
    QTemporaryDir elsewhere;
    KeptPieces kept{root.filePath(QStringLiteral("cache/") + contentId),
                    media,
                    {},
                    elsewhere.filePath(QStringLiteral("outside.ts"))};
    kept.second = readAll(kept.piece(2));
    QVERIFY(kept.second.size() > 16);
    damage(kept);
    if (QTest::currentTestFailed())
        return;
    served.portal.setAnswer(
        paths.at(3), TestPortal::ok(media.files.value(QStringLiteral("s003.ts")), "video/mp2t"));
    const std::unique_ptr<LessonFetch> fetch = served.make(root.path(), Settings::Container::Ts);
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    QVERIFY2(console.lines.contains(QStringLiteral("沿用上次已下载的%1个分段，只下载其余%2个")
                                        .arg(3 - again.size())
                                        .arg(1 + again.size())),
             qPrintable(console.lines.join(QLatin1Char('|'))));
    QCOMPARE(readAll(fetch->videoPath()), hlsMedia().joined());
    const QMap<QByteArray, int> counts = served.counts(paths);
    for (int number = 1; number <= 3; ++number)
        QCOMPARE(counts.value(paths.at(number - 1)), again.contains(number) ? 2 : 1);
    // A name outside the cache keeps the bytes it had.
    if (QFile::exists(kept.outside))
        QCOMPARE(readAll(kept.outside), kept.second);
}

void TestLessonResume::plantedLinkNotWrittenThrough_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain") << QStringLiteral("plain");
    QTest::newRow("aes") << QStringLiteral("aes");
}

// A link planted at the temporary name of the next piece while the lesson
// runs is replaced, never written through: the file it points at stays as
// it was, and the video is whole.
void TestLessonResume::plantedLinkNotWrittenThrough()
{
    QFETCH(QString, kind);
    const HlsLesson &media = lessonOf(kind);
    QVERIFY2(media.ok(), "ffmpeg or openssl made no lesson");
    QByteArray whole;
    {
        Served served(media);
        QTemporaryDir root;
        const std::unique_ptr<LessonFetch> fetch =
            served.make(root.path(), Settings::Container::Ts);
        ConsoleCapture console;
        QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
        whole = readAll(fetch->videoPath());
    }
    Served served(media);
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.txt"));
    writeFile(outside, "the user's own");
    const std::unique_ptr<LessonFetch> fetch = served.make(root.path(), Settings::Container::Ts);
    QStringList planted;
    QObject::connect(fetch.get(), &LessonFetch::progress, [&](int completed, int count, qint64) {
        // The next piece is taken up right after this report.
        const QString part = root.filePath(
            QStringLiteral("cache/%1/%2.piece.part").arg(contentId).arg(completed + 1));
        if (completed < count && !planted.contains(part) && QFile::link(outside, part))
            planted << part;
    });
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    QVERIFY(planted.size() >= 2);
    QCOMPARE(readAll(outside), QByteArray("the user's own"));
    QCOMPARE(readAll(fetch->videoPath()), whole);
}

// A disk too small for the lesson: the first piece that does not fit says
// so in plain words; a video that does not fit keeps its container and the
// pieces in, names the path the lesson reports, and (an MP4 file, made once
// every piece is in) a later attempt says how much is needed before it
// writes anything.
// A write that a full disk refuses fails with the system's words and is
// known as a full disk, where a plain QFile gives a short count and "Unknown
// error"; runs where no small disk can be mounted.
void TestLessonResume::fullDeviceWords()
{
    WholeWriteFile file(QStringLiteral("/dev/full"));
    if (!file.open(QIODevice::WriteOnly))
        QSKIP("no /dev/full here");
    const QByteArray bytes(64 * 1024, 'x');
    QCOMPARE(file.write(bytes), qint64(-1));
    QVERIFY(file.diskFull());
    QCOMPARE(file.writeFailure(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
}

void TestLessonResume::fullDisk_data()
{
    QTest::addColumn<Settings::Container>("container");
    QTest::newRow("mp4") << Settings::Container::Mp4;
    QTest::newRow("ts") << Settings::Container::Ts;
}

void TestLessonResume::fullDisk()
{
    QFETCH(Settings::Container, container);
    const QString extension =
        container == Settings::Container::Mp4 ? QStringLiteral(".mp4") : QStringLiteral(".ts");
    const HlsLesson media = plainLesson();
    // What the pieces take on a disk of 4 KiB pages.
    qint64 lessonBytes = 0;
    for (const QByteArray &file : media.files)
        lessonBytes += (file.size() + 4095) / 4096 * 4096;
    QVERIFY(lessonBytes > 64 * 1024);
    const QList<QByteArray> paths = servedPaths(media.playlist);
    {
        SmallDisk disk(media.files.first().size() / 2);
        if (!disk.mounted)
            QSKIP("a small disk (tmpfs) cannot be mounted here");
        Served served(media);
        const std::unique_ptr<LessonFetch> fetch = served.make(disk.dir.path(), container);
        ConsoleCapture console;
        const Outcome outcome = runLesson(*fetch, contentId, label, grade);
        QCOMPARE(outcome.status, Status::Failed);
        QVERIFY2(outcome.cause.startsWith(QStringLiteral("磁盘空间不足，无法写入 ")),
                 qPrintable(outcome.cause));
        QVERIFY(!console.lines.join(QLatin1Char('|')).contains(QStringLiteral("Unknown error")));
    }
    // Room for the pieces and the few small files beside them, not for the
    // video.
    SmallDisk disk(lessonBytes + 24 * 1024);
    QVERIFY(disk.mounted);
    Served served(media);
    const QString lessonDir = disk.dir.filePath(QStringLiteral("cache/") + contentId);
    {
        const std::unique_ptr<LessonFetch> fetch = served.make(disk.dir.path(), container);
        ConsoleCapture console;
        const Outcome outcome = runLesson(*fetch, contentId, label, grade);
        QCOMPARE(outcome.status, Status::Failed);
        QVERIFY2(outcome.cause.startsWith(QStringLiteral("磁盘空间不足，无法写入 ")) &&
                     outcome.cause.contains(extension + QStringLiteral("（")),
                 qPrintable(outcome.cause));
        QVERIFY2(console.lines.filter(QStringLiteral("磁盘空间不足")).size() == 1,
                 qPrintable(console.lines.join(QLatin1Char('|'))));
        QVERIFY(!console.lines.join(QLatin1Char('|')).contains(QStringLiteral("TS格式")));
        QVERIFY(!outcome.cause.contains(container == Settings::Container::Mp4
                                            ? QStringLiteral(".ts")
                                            : QStringLiteral(".mp4")));
        QCOMPARE(folderEntries(disk.dir.filePath(grade)), QStringList{QStringLiteral("log.txt")});
        // The join fails while the pieces arrive; the remux once all are in.
        const int kept = container == Settings::Container::Mp4 ? paths.size() : 1;
        for (int k = 1; k <= kept; ++k)
            QVERIFY(QFileInfo(lessonDir + QStringLiteral("/%1.piece").arg(k)).isFile());
        if (container == Settings::Container::Ts)
            return;
    }
    const std::unique_ptr<LessonFetch> fetch = served.make(disk.dir.path(), container);
    ConsoleCapture console;
    const Outcome outcome = runLesson(*fetch, contentId, label, grade);
    QCOMPARE(outcome.status, Status::Failed);
    QVERIFY2(outcome.cause.contains(extension + QStringLiteral("（本课约需")) &&
                 outcome.cause.contains(QStringLiteral("该磁盘只剩")),
             qPrintable(outcome.cause));
    QCOMPARE(served.counts(paths).value(paths.at(0)), 1);
    QCOMPARE(folderEntries(disk.dir.filePath(grade)), QStringList{QStringLiteral("log.txt")});
}

void TestLessonResume::contentIdStaysInside_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("parent") << QStringLiteral("../x");
    QTest::newRow("two parents") << QStringLiteral("../../x");
    QTest::newRow("a path") << QStringLiteral("a/b");
    QTest::newRow("absolute") << QStringLiteral("/tmp/quorvel-x");
    QTest::newRow("dot-dot") << QStringLiteral("..");
    QTest::newRow("backslashes") << QStringLiteral("..\\..\\x");
}

// Whatever the portal calls a lesson, its segments stay in one folder inside
// the cache, and go from there once the video is recorded.
void TestLessonResume::contentIdStaysInside()
{
    QFETCH(QString, id);
    const HlsLesson media = plainLesson();
    Served served(media);
    QTemporaryDir outer;
    const QString root = outer.filePath(QStringLiteral("a/b/root"));
    QVERIFY(QDir().mkpath(root));
    const QList<QByteArray> paths = servedPaths(media.playlist);
    served.portal.setAnswer(paths.at(3), TestPortal::Answer{404});
    const std::unique_ptr<LessonFetch> fetch = served.make(root, Settings::Container::Ts);
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, id, label, grade).status, Status::Failed);
    const QString folder = LessonCache::folderName(id);
    QCOMPARE(folderEntries(root + QStringLiteral("/cache")), QStringList{folder});
    QCOMPARE(folderEntries(root + QStringLiteral("/cache/") + folder),
             QStringList({QStringLiteral(".quorvel-lesson"), QStringLiteral("1.piece"),
                          QStringLiteral("2.piece"), QStringLiteral("3.piece")}));
    QCOMPARE(folderEntries(root), QStringList({QStringLiteral("cache"), grade}));
    QCOMPARE(folderEntries(outer.path()), QStringList{QStringLiteral("a")});
    QCOMPARE(folderEntries(outer.filePath(QStringLiteral("a"))), QStringList{QStringLiteral("b")});
    QCOMPARE(folderEntries(outer.filePath(QStringLiteral("a/b"))),
             QStringList{QStringLiteral("root")});
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/quorvel-x")));

    served.portal.setAnswer(
        paths.at(3), TestPortal::ok(media.files.value(QStringLiteral("s003.ts")), "video/mp2t"));
    QCOMPARE(runLesson(*fetch, id, label, grade).status, Status::Done);
    QCOMPARE(folderEntries(root + QStringLiteral("/cache")), QStringList());
}

void TestLessonResume::sweep_data()
{
    QTest::addColumn<QByteArray>("manifest"); // what the folder's manifest holds; none when empty
    QTest::addColumn<int>("days");            // since it was last touched
    QTest::addColumn<QString>("userFile");    // a file of the user's put in it
    QTest::addColumn<QStringList>("left");    // what is left of it; "-": the folder is gone
    const QStringList ours{".quorvel-lesson", "1.piece", "2.piece.part"};
    const QByteArray listed = manifestOf(QStringLiteral("L1"), 2);
    QTest::newRow("ours, 31 days") << listed << 31 << QString() << QStringList{"-"};
    QTest::newRow("ours, 29 days") << listed << 29 << QString() << ours;
    QTest::newRow("ours, 31 days, with a file of the user's")
        << listed << 31 << "mine.txt" << QStringList{"mine.txt"};
    QTest::newRow("ours, 31 days, with a piece it does not list")
        << listed << 31 << "3.piece" << QStringList{"3.piece"};
    QTest::newRow("not ours, 31 days")
        << QByteArray() << 31 << QString() << QStringList{"1.piece", "2.piece.part"};
    QTest::newRow("named like ours, 31 days") << QByteArray("{}") << 31 << QString() << ours;
}

// Our lesson folders left for 30 days go when a plan begins; nothing else.
void TestLessonResume::sweep()
{
    QFETCH(QByteArray, manifest);
    QFETCH(int, days);
    QFETCH(QString, userFile);
    QFETCH(QStringList, left);
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("cache/L1"));
    QVERIFY(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/1.piece"), "piece");
    writeFile(folder + QStringLiteral("/2.piece.part"), "part");
    if (!manifest.isEmpty())
        writeFile(folder + QStringLiteral("/.quorvel-lesson"), manifest);
    if (!userFile.isEmpty())
        writeFile(folder + QLatin1Char('/') + userFile, "mine");
    // What a killed run left of a lesson's video goes with the lessons of
    // ours, whatever their age; another's stays.
    const QString gradeDir = root.filePath(grade);
    QVERIFY(QDir().mkpath(gradeDir));
    writeFile(gradeDir + QStringLiteral("/.quorvel-L1-5hd2.part"), "half a video");
    writeFile(gradeDir + QStringLiteral("/.quorvel-L9-5hd2.part"), "another's");
    for (const QString &name : folderEntries(folder))
        setAge(folder + QLatin1Char('/') + name, days);
    setAge(folder, days);
    // A link in the cache to an old folder of ours elsewhere is not followed.
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(QStringLiteral(".quorvel-lesson")),
              manifestOf(QStringLiteral("L2"), 1));
    writeFile(elsewhere.filePath(QStringLiteral("1.piece")), "piece");
    setAge(elsewhere.filePath(QStringLiteral(".quorvel-lesson")), 40);
    setAge(elsewhere.path(), 40);
    QVERIFY(QFile::link(elsewhere.path(), root.filePath(QStringLiteral("cache/L2"))));

    sweepLessonFolders(root.path());

    if (left == QStringList{QStringLiteral("-")})
        QVERIFY(!QFileInfo::exists(folder));
    else
        QCOMPARE(folderEntries(folder), left);
    QCOMPARE(folderEntries(elsewhere.path()),
             QStringList({QStringLiteral(".quorvel-lesson"), QStringLiteral("1.piece")}));
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("cache/L2"))).isSymLink());
    QCOMPARE(folderEntries(gradeDir), manifest.startsWith("{\n")
                                          ? QStringList{QStringLiteral(".quorvel-L9-5hd2.part")}
                                          : QStringList({QStringLiteral(".quorvel-L1-5hd2.part"),
                                                         QStringLiteral(".quorvel-L9-5hd2.part")}));

    // Without a cache, none is made.
    QTemporaryDir empty;
    sweepLessonFolders(empty.path());
    QCOMPARE(folderEntries(empty.path()), QStringList());
}

void TestLessonResume::planBeginSweeps_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("a plan") << false;
    QTest::newRow("a dry run, which removes nothing") << true;
}

void TestLessonResume::planBeginSweeps()
{
    QFETCH(bool, dryRun);
    struct Quiet : PlanObserver {
        void planStarted(int) override {}
        void lessonStarted(const QString &, const QString &) override {}
        void segment(int, int, qint64) override {}
        void lessonDone(PlanProgress::Result, const QString &, const Outcome &) override {}
        void planEnded() override {}
    } observer;
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("cache/L1"));
    QVERIFY(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/.quorvel-lesson"), manifestOf(QStringLiteral("L1"), 1));
    setAge(folder + QStringLiteral("/.quorvel-lesson"), 31);
    setAge(folder, 31);
    Network network{Settings()};
    const Settings settings;
    const QString rootPath = root.path();
    PlanRun run(&network, settings, rootPath, PlanRun::Hooks());
    observePlan(run, observer);
    run.setDryRun(dryRun);
    awaitFinished(&run, &PlanRun::planEnded, [&] { run.begin(0); });
    QCOMPARE(QFileInfo::exists(folder), dryRun);
}

// What a killed attempt left of a lesson's video in the grade's folder goes
// when the lesson is fetched again: only temporaries of that lesson's tag.
void TestLessonResume::videoTemporaries()
{
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("kept.txt"));
    writeFile(target, "kept");
    const QStringList gone{".quorvel-C7-k2x9.part", ".quorvel-C7-0.part", ".quorvel-C7-link.part"};
    const QStringList stay{".quorvel-C70-k2x9.part",
                           ".quorvel-k2x9.part",
                           ".quorvel-C7-a-b.part",
                           ".quorvel-C7-k2x9.part.bak",
                           "C7.mp4",
                           ".quorvel-C7-dir.part"};
    for (const QString &name : gone + stay) {
        const QString path = folder.filePath(name);
        if (name.contains(QLatin1String("link")))
            QVERIFY(QFile::link(target, path));
        else if (name.contains(QLatin1String("dir")))
            QVERIFY(QDir().mkpath(path));
        else
            writeFile(path, "x");
    }
    clearVideoTemporaries(folder.path(), contentId);
    QStringList left = stay;
    left.sort();
    QCOMPARE(folderEntries(folder.path()), left);
    QCOMPARE(readAll(target), QByteArray("kept"));

    // A lesson fetched again after a kill leaves its video only.
    const HlsLesson media = plainLesson();
    Served served(media);
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath(grade)));
    writeFile(root.filePath(grade + QStringLiteral("/.quorvel-C7-5hd2.part")), "half a video");
    const std::unique_ptr<LessonFetch> fetch = served.make(root.path(), Settings::Container::Mp4);
    ConsoleCapture console;
    QCOMPARE(runLesson(*fetch, contentId, label, grade).status, Status::Done);
    QCOMPARE(folderEntries(root.filePath(grade)),
             QStringList{QFileInfo(fetch->videoPath()).fileName()});
}

QTEST_MAIN(TestLessonResume)
#include "tst_lessonresume.moc"
