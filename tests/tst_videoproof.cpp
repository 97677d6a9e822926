#include "mux/mp4remux.h"
#include "mux/videofile.h"
#include "mux/videoproof.h"
#include "tests/support/hlsmedia.h"
#include "tests/support/junkmedia.h"
#include "tests/support/testfiles.h"

#include <QtTest>

// How a row's video is made from its files.
enum class Made {
    Remux, // into an MP4 file
    Join,  // byte for byte, a transport stream or fMP4 fragments
};

// A written video and the playlist it should hold.
struct ProofCase {
    QStringList files;    // what the video is made of, in order
    int newEncodeAt = -1; // the file a remux is told starts a new encode
    Made made = Made::Join;
    VideoExpectation expected;
};
Q_DECLARE_METATYPE(ProofCase)

// Videos made from real ffmpeg media the way a lesson's video is made, and
// from segments a hostile server or a broken packager sends, read back and
// held to their playlist.
class TestVideoProof : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void prove_data();
    void prove();
    void streams_data();
    void streams();

private:
    // Segment `k` of `cut` as its playlist gives it.
    ExpectedSegment segmentOf(const HlsCut &cut, int k, bool newEncode = false) const;
    QList<ExpectedSegment> playlistOf(const HlsCut &cut) const;
    // `cut`'s segment `k` between `head` and `tail`, in a file of its own.
    QString wrapped(const HlsCut &cut, int k, const QByteArray &head, const QByteArray &tail,
                    const QString &name) const;
    QString made(const ProofCase &row) const;

    QTemporaryDir dir_;
    HlsCut lesson_;         // five seconds of picture and sound
    HlsCut restart_;        // a separate encode: its timestamps start again
    HlsCut otherIds_;       // a separate encode on other stream ids
    HlsCut twoSounds_;      // the lesson's sixth and seventh seconds with a second sound
    HlsCut swapped_;        // the same seconds, video and audio on each other's ids
    HlsCut soundOnly_;      // the same seconds, sound alone
    HlsCut picture_;        // picture alone
    HlsCut fragments_;      // fMP4: an initialization section and fragments
    HlsCut otherFragments_; // the same of another encode
};

void TestVideoProof::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QString d = dir_.path();
    lesson_ = cutHls(d, "a", testSources(5) + lessonCodecs());
    restart_ = cutHls(d, "b", testSources(2, "testsrc2") + lessonCodecs());
    otherIds_ = cutHls(d, "c",
                       testSources(2, "testsrc2") + lessonCodecs() +
                           strings({"-hls_segment_options", "mpegts_start_pid=0x150"}));
    // Going on where the lesson ends, as a server's later segments would.
    const QStringList later = strings({"-output_ts_offset", "5"});
    twoSounds_ = cutHls(d, "d",
                        testSources(2) +
                            strings({"-f", "lavfi", "-i", "sine=frequency=880:duration=2", "-map",
                                     "0:v", "-map", "1:a", "-map", "2:a"}) +
                            lessonCodecs() + later);
    swapped_ = cutHls(d, "e",
                      testSources(2) + lessonCodecs() + later +
                          strings({"-streamid", "0:257", "-streamid", "1:256"}));
    soundOnly_ =
        cutHls(d, "f", strings({"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac"}) + later);
    picture_ = cutHls(d, "g", testSources(3) + lessonCodecs() + strings({"-an"}));
    fragments_ = cutHls(d, "h", testSources(3) + lessonCodecs(), true);
    otherFragments_ = cutHls(d, "i", testSources(3, "testsrc2") + lessonCodecs(), true);
    for (const HlsCut *cut : {&lesson_, &restart_, &otherIds_, &twoSounds_, &swapped_, &soundOnly_,
                              &picture_, &fragments_})
        QVERIFY2(cut->ok(), "ffmpeg could not make the test media");
    QCOMPARE(lesson_.files.size(), 5);
}

ExpectedSegment TestVideoProof::segmentOf(const HlsCut &cut, int k, bool newEncode) const
{
    QList<double> times;
    for (const QByteArray &line : cut.playlist.split('\n')) {
        if (line.startsWith("#EXTINF:"))
            times << line.mid(8, line.indexOf(',') - 8).toDouble();
    }
    return {times.value(k), newEncode, QFileInfo(cut.files.value(k)).size()};
}

QList<ExpectedSegment> TestVideoProof::playlistOf(const HlsCut &cut) const
{
    QList<ExpectedSegment> playlist;
    for (int k = 0; k < cut.files.size(); ++k)
        playlist << segmentOf(cut, k);
    return playlist;
}

QString TestVideoProof::wrapped(const HlsCut &cut, int k, const QByteArray &head,
                                const QByteArray &tail, const QString &name) const
{
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(head + readAll(cut.files.at(k)) + tail);
    return path;
}

// The row's video, written as the lesson's video steps write it.
QString TestVideoProof::made(const ProofCase &row) const
{
    const QString path = dir_.filePath(QString("video-%1").arg(QTest::currentDataTag()));
    if (row.made == Made::Join) {
        QFile video(path);
        if (!video.open(QIODevice::WriteOnly))
            return QString();
        for (const QString &file : row.files)
            video.write(readAll(file));
        return path;
    }
    QList<TsSegment> segments;
    for (const QString &file : row.files)
        segments << TsSegment{file, segments.size() == row.newEncodeAt};
    VideoFile video;
    if (!video.open(path).ok() || !remuxToMp4(segments, video.device()).outcome.ok())
        return QString();
    return video.commit(path).ok() ? path : QString();
}

void TestVideoProof::prove_data()
{
    QTest::addColumn<ProofCase>("row");
    QTest::addColumn<QString>("cause"); // what the failure says; empty: the video passes
    QTest::addColumn<int>("segment");   // the segment it names, from 0

    const QStringList a = lesson_.files;
    const QList<ExpectedSegment> lesson = playlistOf(lesson_);
    // Picture and sound, joined or remuxed.
    const auto ts = [](const QStringList &files, const QList<ExpectedSegment> &playlist) {
        return ProofCase{files, -1, Made::Join, {VideoContainer::Ts, 1, 1, playlist}};
    };
    const auto mp4 = [](const QStringList &files, const QList<ExpectedSegment> &playlist,
                        int newEncodeAt = -1) {
        return ProofCase{files, newEncodeAt, Made::Remux, {VideoContainer::Mp4, 1, 1, playlist}};
    };
    // The lesson, then a segment of another encode in its sixth second.
    const auto then = [&](const HlsCut &cut, bool newEncode = false) {
        QList<ExpectedSegment> playlist = lesson;
        playlist << segmentOf(cut, 0, newEncode) << segmentOf(cut, 1);
        return playlist;
    };
    const QStringList f = fragments_.files;
    const auto fmp4 = [this](const QStringList &files) {
        return ProofCase{QStringList{fragments_.init} + files,
                         -1,
                         Made::Join,
                         {VideoContainer::Mp4, 1, 1, playlistOf(fragments_)}};
    };
    // A fragment whose track is not the section's: its track number changed.
    QByteArray stranger = readAll(f.at(1));
    stranger[stranger.indexOf("tfhd") + 11] = 7;
    const QString strangerFile = dir_.filePath("stranger.m4s");
    writeFile(strangerFile, stranger);
    QList<ExpectedSegment> unsized = lesson;
    for (ExpectedSegment &segment : unsized)
        segment.bytes = -1;

    QTest::newRow("MP4 remux") << mp4(a, lesson) << QString() << -1;
    QTest::newRow("segments joined") << ts(a, lesson) << QString() << -1;
    QTest::newRow("fMP4 fragments joined after their section") << fmp4(f) << QString() << -1;
    QTest::newRow("fMP4, a fragment of another encode")
        << fmp4({f.at(0), f.at(1), otherFragments_.files.at(0)}) << "视频的时间戳在第3段倒退了"
        << 2;
    QTest::newRow("fMP4, a fragment of another track")
        << fmp4({f.at(0), strangerFile, f.at(2)}) << "第2个fMP4分段的轨道7不在初始化片段中" << 1;
    QTest::newRow("fMP4, a transport stream among the fragments")
        << fmp4({f.at(0), lesson_.files.at(1), f.at(2)}) << "第2个fMP4分段不完整或不是fMP4分段"
        << 1;
    QTest::newRow("MP4, new encode marked")
        << mp4(a + restart_.files, then(restart_, true), a.size()) << QString() << -1;
    QTest::newRow("joined, new encode marked, timestamps restart")
        << ts(a + restart_.files, then(restart_, true)) << QString() << -1;
    QTest::newRow("joined, new encode marked, other stream ids")
        << ts(a + otherIds_.files, then(otherIds_, true)) << QString() << -1;
    // A packager may pad; a few MiB pass whatever the lesson's size.
    QTest::newRow("joined, null packets before a segment's media")
        << ts({a.at(0), a.at(1), wrapped(lesson_, 2, nullPackets(4 * 5578), QByteArray(), "pad.ts"),
               a.at(3), a.at(4)},
              unsized)
        << QString() << -1;

    // A packager that cuts at fixed sizes splits packets; read one after
    // another, the pieces are one stream.
    for (const int packets : {2, 5}) {
        QTest::newRow(qPrintable(QString("MP4 of pieces cut every %1 packets").arg(packets)))
            << mp4(recutFiles(a, packets * 188, dir_.path()), lesson) << QString() << -1;
    }

    QTest::newRow("joined, new encode unmarked, timestamps go back")
        << ts(a + restart_.files, then(restart_)) << "视频的时间戳在第6段倒退了" << 5;
    QTest::newRow("joined, zeros after a valid start")
        << ts({a.at(0), a.at(1),
               wrapped(lesson_, 2, QByteArray(), QByteArray(1 << 20, '\0'), "zeros.ts"), a.at(3),
               a.at(4)},
              [&] {
                  QList<ExpectedSegment> playlist = lesson;
                  playlist[2].bytes += 1 << 20;
                  return playlist;
              }())
        << "第3段有不是MPEG传输流的数据" << 2;
    QTest::newRow("joined, zeros after a valid start, segment sizes unknown")
        << ts({a.at(0), a.at(1),
               wrapped(lesson_, 2, QByteArray(), QByteArray(1 << 20, '\0'), "zeros.ts"), a.at(3),
               a.at(4)},
              unsized)
        << "第3段有不是MPEG传输流的数据" << 2;
    QTest::newRow("joined, null packets behind a real segment")
        << ts({a.at(0), a.at(1),
               wrapped(lesson_, 2, QByteArray(), nullPackets(64 * 1024), "nulls.ts"), a.at(3),
               a.at(4)},
              unsized)
        << "MiB空包或不属于音视频的数据（最长的一段在第3段）" << 2;
    QTest::newRow("joined, a segment with a second sound")
        << ts(a + twoSounds_.files, then(twoSounds_)) << "第6段起有2路音频，第一个分段有1路" << 5;
    QTest::newRow("joined, video and audio ids swapped")
        << ts(a + swapped_.files, then(swapped_)) << "第6段起流257从音频换成了视频" << 5;
    QTest::newRow("joined, a segment of sound alone")
        << ts(a + soundOnly_.files, then(soundOnly_)) << "第6段起没有视频，第一个分段有1路" << 5;
    QTest::newRow("joined, a segment missing")
        << ts({a.at(0), a.at(1), a.at(3), a.at(4)}, lesson) << "视频在第3段中断了" << 2;
    QTest::newRow("joined, fMP4 fragments")
        << ts(QStringList{fragments_.init} + f, playlistOf(fragments_)) << "不是MPEG传输流" << 0;
    QTest::newRow("joined, the last segments missing")
        << ts(a.mid(0, 3), lesson) << "视频只有3.0秒，播放列表共5.0秒（第4段起缺失）" << 3;
    // The remux closes the gap: where it was cannot be told from the index.
    QTest::newRow("MP4, a segment missing") << mp4({a.at(0), a.at(1), a.at(3), a.at(4)}, lesson)
                                            << "视频只有4.2秒，播放列表共5.0秒（第5段起缺失）" << 4;
    QTest::newRow("MP4, a second sound merged into the audio")
        << mp4(a + twoSounds_.files, then(twoSounds_)) << "音频在第6段起时间戳挤在一起" << 5;
    QTest::newRow("MP4, picture alone where sound was expected")
        << mp4(picture_.files, playlistOf(picture_)) << "没有音频，第一个分段有1路" << -1;
    QTest::newRow("MP4 of sound and picture where sound alone was expected")
        << ProofCase{a, -1, Made::Remux, {VideoContainer::Mp4, 0, 1, lesson}}
        << "有1路视频，第一个分段有0路" << -1;
}

void TestVideoProof::prove()
{
    QFETCH(ProofCase, row);
    QFETCH(QString, cause);
    QFETCH(int, segment);
    const QString video = made(row);
    QVERIFY2(!video.isEmpty(), "the video could not be made");
    const VideoProof proof = proveVideo(video, row.expected);
    if (cause.isEmpty()) {
        QVERIFY2(proof.outcome.ok(), qPrintable(proof.outcome.cause));
        return;
    }
    QVERIFY2(proof.outcome.failed() && proof.outcome.cause.startsWith("视频核验未通过：") &&
                 proof.outcome.cause.contains(cause),
             qPrintable(proof.outcome.cause));
    QCOMPARE(proof.segment, segment);
}

void TestVideoProof::streams_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("video");
    QTest::addColumn<int>("audio");
    QTest::newRow("transport stream") << lesson_.files.at(0) << true << 1 << 1;
    QTest::newRow("two sounds") << twoSounds_.files.at(0) << true << 1 << 2;
    QTest::newRow("sound alone") << soundOnly_.files.at(0) << true << 0 << 1;
    QTest::newRow("initialization section") << fragments_.init << true << 1 << 1;
    const QString page = dir_.filePath("page.ts");
    writeFile(page, "<html><body>404 Not Found</body></html>\n");
    QTest::newRow("an error page") << page << false << 0 << 0;
}

void TestVideoProof::streams()
{
    QFETCH(QString, file);
    QFETCH(bool, ok);
    QFETCH(int, video);
    QFETCH(int, audio);
    const SegmentStreams streams = streamsOfSegment(file);
    QCOMPARE(streams.outcome.ok(), ok);
    if (!ok)
        return;
    QCOMPARE(streams.video, video);
    QCOMPARE(streams.audio, audio);
}

QTEST_GUILESS_MAIN(TestVideoProof)
#include "tst_videoproof.moc"
