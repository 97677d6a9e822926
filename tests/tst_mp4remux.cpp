#include "download/mp4sink.h"
#include "mux/mp4remux.h"
#include "mux/videofile.h"
#include "tests/support/awaited.h"
#include "tests/support/junkmedia.h"
#include "tests/support/mp4check.h"
#include "tests/support/testfiles.h"

#include <QBuffer>
#include <QSaveFile>
#include <QtTest>

// Remuxing MPEG-TS segments made by ffmpeg into MP4 files, checked with
// ffprobe and by decoding every frame.
class TestMp4Remux : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void remux_data();
    void remux();
    void indexRoom_data();
    void indexRoom();
    void refused_data();
    void refused();
    void codecChange_data();
    void codecChange();
    void junk_data();
    void junk();
    void cancelled();
    void stoppedInsideSegment();
    void arriving();
    void stoppedWhileWaiting();
    void unwritable();

private:
    QList<TsSegment> segments(const QStringList &files, int newEncodeAt = -1) const;
    QString remuxed(const QList<TsSegment> &list, Outcome *made);

    QTemporaryDir dir_;
    HlsCut lesson_;    // three seconds of picture and sound
    HlsCut restart_;   // a separate encode: its timestamps start again
    HlsCut leap_;      // a separate encode a quarter of an hour ahead
    HlsCut otherIds_;  // a separate encode with other stream ids
    HlsCut sound_;     // sound alone
    HlsCut pcm_;       // sound in a form MP4 cannot hold
    HlsCut hevc_;      // HEVC and MP3
    HlsCut hevcIds_;   // the same on other stream ids
    HlsCut fragments_; // fMP4: an initialization section and fragments
    HlsCut long_;      // forty seconds: an index of some tens of KiB
};

void TestMp4Remux::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QString d = dir_.path();
    lesson_ = cutHls(d, "a", testSources(3) + lessonCodecs());
    restart_ = cutHls(d, "b", testSources(2, "testsrc2") + lessonCodecs());
    leap_ = cutHls(d, "c",
                   testSources(2, "smptebars") + lessonCodecs() +
                       strings({"-output_ts_offset", "900"}));
    otherIds_ = cutHls(d, "d",
                       testSources(2, "testsrc2") + lessonCodecs() +
                           strings({"-hls_segment_options", "mpegts_start_pid=0x150"}));
    sound_ = cutHls(d, "e", strings({"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac"}));
    pcm_ = cutHls(d, "f",
                  strings({"-f", "lavfi", "-i", "sine=duration=2", "-ac", "2", "-ar", "48000",
                           "-c:a", "s302m", "-strict", "-2"}));
    hevc_ = cutHls(d, "g",
                   testSources(2) + strings({"-c:v", "libx265", "-x265-params", "log-level=none",
                                             "-c:a", "libmp3lame"}));
    hevcIds_ = cutHls(
        d, "h",
        testSources(2) + strings({"-c:v", "libx265", "-x265-params", "log-level=none", "-c:a",
                                  "libmp3lame", "-hls_segment_options", "mpegts_start_pid=0x150"}));
    fragments_ = cutHls(d, "i", testSources(3) + lessonCodecs(), true);
    long_ = cutHls(d, "j", testSources(40) + lessonCodecs());
    QVERIFY(!fragments_.init.isEmpty());
    for (const HlsCut *cut : {&lesson_, &restart_, &leap_, &otherIds_, &sound_, &pcm_, &hevc_,
                              &hevcIds_, &fragments_, &long_})
        QVERIFY2(cut->ok(), "ffmpeg could not make the test media");
    writeFile(d + "/page.ts", "<html><body>404 Not Found</body></html>\n");
    QFile noise(d + "/noise.ts");
    QVERIFY(noise.open(QIODevice::WriteOnly));
    for (int k = 0; k < 4096; ++k)
        noise.putChar(char(k * 7 + 1));
    noise.close();
    writeFile(d + "/empty.ts", QByteArray());
    const QByteArray third = readAll(lesson_.files.at(2));
    writeFile(d + "/zeros-after.ts", readAll(lesson_.files.at(1)) + QByteArray(1000, '\0'));
    writeFile(d + "/zeros-inside.ts",
              third.left(20 * 188) + QByteArray(100, '\0') + third.mid(20 * 188));
}

QList<TsSegment> TestMp4Remux::segments(const QStringList &files, int newEncodeAt) const
{
    QList<TsSegment> list;
    for (const QString &file : files)
        list << TsSegment{file, list.size() == newEncodeAt};
    return list;
}

// Remuxes into a video file and returns its name, committed when the remux is done.
QString TestMp4Remux::remuxed(const QList<TsSegment> &list, Outcome *made)
{
    const QString path = dir_.filePath(QString("out%1.mp4").arg(QTest::currentDataTag()));
    VideoFile video;
    *made = video.open(path);
    if (!made->ok())
        return QString();
    *made = remuxToMp4(list, video.device()).outcome;
    if (made->ok())
        *made = video.commit(path);
    return path;
}

void TestMp4Remux::remux_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("newEncodeAt"); // the segment the playlist marks, or -1
    QTest::addColumn<QString>("codecs");
    QTest::addColumn<double>("seconds");
    const int second = lesson_.files.size();
    QTest::newRow("one encode") << lesson_.files << -1 << "h264,aac" << lesson_.seconds;
    QTest::newRow("new encode, marked") << lesson_.files + restart_.files << second << "h264,aac"
                                        << lesson_.seconds + restart_.seconds;
    QTest::newRow("new encode, unmarked, time goes back")
        << lesson_.files + restart_.files << -1 << "h264,aac" << lesson_.seconds + restart_.seconds;
    QTest::newRow("new encode, unmarked, time leaps ahead")
        << lesson_.files + leap_.files << -1 << "h264,aac" << lesson_.seconds + leap_.seconds;
    QTest::newRow("new encode with other stream ids")
        << lesson_.files + otherIds_.files << second << "h264,aac"
        << lesson_.seconds + otherIds_.seconds;
    QTest::newRow("three encodes")
        << restart_.files + lesson_.files + leap_.files << restart_.files.size() << "h264,aac"
        << restart_.seconds + lesson_.seconds + leap_.seconds;
    QTest::newRow("sound only") << sound_.files << -1 << "aac" << sound_.seconds;
    QTest::newRow("one segment") << QStringList(lesson_.files.mid(0, 1)) << -1 << "h264,aac" << 1.0;
    QTest::newRow("fMP4 fragments after their initialization section")
        << QStringList{fragments_.init} + fragments_.files << -1 << "h264,aac"
        << fragments_.seconds;
    // A packager that splits at fixed sizes cuts PES packets in two.
    for (const int packets : {5, 7, 50, 333})
        QTest::newRow(qPrintable(QString("cut every %1 packets").arg(packets)))
            << recutFiles(lesson_.files, packets * 188, dir_.path()) << -1 << "h264,aac"
            << lesson_.seconds;
    // Or at sizes that are no whole number of packets.
    for (const int bytes : {1000, 77777})
        QTest::newRow(qPrintable(QString("cut every %1 bytes").arg(bytes)))
            << recutFiles(lesson_.files, bytes, dir_.path()) << -1 << "h264,aac" << lesson_.seconds;
}

void TestMp4Remux::remux()
{
    QFETCH(QStringList, files);
    QFETCH(int, newEncodeAt);
    QFETCH(QString, codecs);
    QFETCH(double, seconds);
    Outcome made;
    const QString video = remuxed(segments(files, newEncodeAt), &made);
    QVERIFY2(made.ok(), qPrintable(made.cause));
    QCOMPARE(mp4Faults(video, codecs, seconds), QString());
    // The frames keep their distances: none pushed onto the one before.
    const QStringList times =
        probe(video, QStringLiteral("packet=stream_index,dts")).split(QLatin1Char('\n'));
    qint64 last = -1;
    QList<qint64> steps;
    const QString videoTrack = codecs.section(QLatin1Char(','), 0, 0) == QLatin1String("aac")
                                   ? QString()
                                   : QStringLiteral("0,");
    for (const QString &line : times) {
        if (videoTrack.isEmpty() || !line.startsWith(videoTrack))
            continue;
        const qint64 dts = line.mid(2).toLongLong();
        if (last >= 0)
            steps << dts - last;
        last = dts;
    }
    if (videoTrack.isEmpty())
        return;
    QList<qint64> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const qint64 usual = sorted.at(sorted.size() / 2);
    const auto crowded = std::count_if(steps.cbegin(), steps.cend(),
                                       [usual](qint64 step) { return step * 2 < usual; });
    QCOMPARE(crowded, 0);
}

// With the playlist's playing times the index is written into room kept in
// front of the media data, which leaves the file larger by what the index did
// not use; when the times understate the lesson so far that the index
// outgrows its room, or would ask for a very large room, the index is moved
// instead and the file is as without times. Either way the video is sound.
void TestMp4Remux::indexRoom_data()
{
    QTest::addColumn<double>("factor"); // each segment's time, as a share of its true one
    QTest::addColumn<bool>("roomKept");
    QTest::newRow("true times") << 1.0 << true;
    QTest::newRow("times a hundredth of the truth") << 0.01 << false;
    QTest::newRow("a day for each segment")
        << 86400.0 / (long_.seconds / long_.files.size()) << false;
}

void TestMp4Remux::indexRoom()
{
    QFETCH(double, factor);
    QFETCH(bool, roomKept);
    Outcome made;
    const QString moved = remuxed(segments(long_.files), &made);
    QVERIFY2(made.ok(), qPrintable(made.cause));
    QList<TsSegment> timed = segments(long_.files);
    for (TsSegment &segment : timed)
        segment.seconds = factor * long_.seconds / long_.files.size();
    const QString path = dir_.filePath(QString("room-%1.mp4").arg(QTest::currentDataTag()));
    VideoFile video;
    QVERIFY(video.open(path).ok());
    QVERIFY(remuxToMp4(timed, video.device()).outcome.ok());
    QVERIFY(video.commit(path).ok());
    QCOMPARE(mp4Faults(path, "h264,aac", long_.seconds), QString());
    const qint64 size = QFileInfo(path).size();
    const qint64 movedSize = QFileInfo(moved).size();
    if (roomKept)
        QVERIFY2(size > movedSize, qPrintable(QString("%1, %2").arg(size).arg(movedSize)));
    else
        QCOMPARE(size, movedSize);
}

void TestMp4Remux::refused_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("reason");
    const QString d = dir_.path();
    const QStringList a = lesson_.files;
    QTest::newRow("an error page among the segments")
        << QStringList{a.at(0), d + "/page.ts", a.at(2)} << "第2个分段不是MPEG传输流";
    QTest::newRow("noise first") << QStringList{d + "/noise.ts", a.at(1)}
                                 << "第1个分段不是MPEG传输流";
    QTest::newRow("an empty segment last")
        << QStringList{a.at(0), a.at(1), d + "/empty.ts"} << "第3个分段不是MPEG传输流";
    QTest::newRow("a transport stream after fMP4")
        << QStringList{fragments_.init, fragments_.files.at(0), a.at(1)}
        << "第3个分段不是与第一个分段同样的fMP4分段";
    QTest::newRow("fMP4 after a transport stream")
        << QStringList{a.at(0), fragments_.init, fragments_.files.at(0)}
        << "第2个分段不是MPEG传输流";
    QTest::newRow("a segment gone")
        << QStringList{a.at(0), d + "/gone.ts"} << "无法读取缓存文件 " + d + "/gone.ts";
    QTest::newRow("sound MP4 cannot hold") << pcm_.files << "MP4文件不能容纳s302m音频";
    // What they held would be missing unsaid: the demuxer skips them.
    QTest::newRow("bytes out of step after a valid start")
        << QStringList{a.at(0), d + "/zeros-after.ts", a.at(2)}
        << "第2个分段有不是MPEG传输流的数据";
    QTest::newRow("bytes out of step inside a segment")
        << QStringList{a.at(0), a.at(1), d + "/zeros-inside.ts"}
        << "第3个分段有不是MPEG传输流的数据";
    QTest::newRow("no segments") << QStringList() << "没有分段";
}

void TestMp4Remux::refused()
{
    QFETCH(QStringList, files);
    QFETCH(QString, reason);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    const Outcome said = remuxToMp4(segments(files), out).outcome;
    QVERIFY2(said.failed() && said.cause.startsWith(reason), qPrintable(said.cause));
}

// A new encode in another codec cannot go on in the same MP4 track: the remux
// fails (the segments are then joined as they are) rather than drop or
// mislabel the packets, whether the stream ids stay or change, marked or not.
void TestMp4Remux::codecChange_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("newEncodeAt");
    const int second = hevc_.files.size();
    QTest::newRow("same stream ids, marked") << hevc_.files + lesson_.files << second;
    QTest::newRow("same stream ids, unmarked") << hevc_.files + lesson_.files << -1;
    QTest::newRow("other stream ids") << hevcIds_.files + lesson_.files << second;
    QTest::newRow("back again") << lesson_.files + hevc_.files << int(lesson_.files.size());
    // Seen in the program tables also where a segment goes on with a packet
    // the one before began.
    QTest::newRow("same stream ids, unmarked, cut inside packets")
        << recutFiles(hevc_.files + lesson_.files, 20001, dir_.path()) << -1;
}

void TestMp4Remux::codecChange()
{
    QFETCH(QStringList, files);
    QFETCH(int, newEncodeAt);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    const RemuxResult result = remuxToMp4(segments(files, newEncodeAt), out);
    QVERIFY2(result.outcome.failed() && result.outcome.cause.contains("换") &&
                 result.outcome.cause.endsWith("MP4文件的一条轨道不能接着容纳"),
             qPrintable(result.outcome.cause));
    QVERIFY(result.media);
}

// Segments that carry no audio or video packets: nothing to join either.
void TestMp4Remux::junk_data()
{
    QTest::addColumn<QList<QByteArray>>("bodies");
    const QByteArray nulls = nullPackets();
    const QByteArray tables = programTablesOf(readAll(lesson_.files.at(0)));
    const QByteArray noise = syncNoise();
    QTest::newRow("null packets only") << QList<QByteArray>{nulls, nulls, nulls};
    QTest::newRow("program tables only") << QList<QByteArray>{tables, tables};
    QTest::newRow("all empty") << QList<QByteArray>{QByteArray(), QByteArray()};
    QTest::newRow("noise with sync bytes") << QList<QByteArray>{noise, noise};
    QTest::newRow("zeros") << QList<QByteArray>{QByteArray(1 << 20, '\0')};
}

void TestMp4Remux::junk()
{
    QFETCH(QList<QByteArray>, bodies);
    QStringList files;
    for (int k = 0; k < bodies.size(); ++k) {
        files << dir_.filePath(QString("junk-%1-%2.ts").arg(QTest::currentDataTag()).arg(k));
        writeFile(files.last(), bodies.at(k));
    }
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    const RemuxResult result = remuxToMp4(segments(files), out);
    QVERIFY(result.outcome.failed());
    QVERIFY2(!result.media, qPrintable(result.outcome.cause));
}

void TestMp4Remux::cancelled()
{
    int asked = 0;
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    RemuxControl control;
    control.ready = [&asked](int) {
        return ++asked < 2 ? Outcome::success() : Outcome::cancellation();
    };
    QVERIFY(remuxToMp4(segments(lesson_.files), out, control).outcome.cancelled());
}

// The stop is looked at per packet, not only between segments.
void TestMp4Remux::stoppedInsideSegment()
{
    std::atomic<bool> stop{false};
    RemuxControl control;
    control.ready = [&stop](int) {
        stop = true;
        return Outcome::success();
    };
    control.stop = &stop;
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    QVERIFY(remuxToMp4(segments(lesson_.files), out, control).outcome.cancelled());
}

// Segments arrive in any order while the remux is under way in its worker;
// it reads each once every one before it is in.
void TestMp4Remux::arriving()
{
    const QList<TsSegment> list = segments(lesson_.files + restart_.files, lesson_.files.size());
    Mp4Sink sink(list, dir_.filePath("arriving"), QString());
    QVERIFY(sink.open().ok());
    for (int k = list.size() - 1; k >= 0; --k) {
        QTest::qWait(20);
        QVERIFY(sink.segmentIn(k).ok());
    }
    const Outcome made = awaitFinished(static_cast<VideoSink *>(&sink), &VideoSink::finished,
                                       [&sink] { sink.finish(); });
    QVERIFY2(made.ok(), qPrintable(made.cause));
    QCOMPARE(sink.path(), dir_.filePath("arriving.mp4"));
    QCOMPARE(mp4Faults(sink.path(), "h264,aac", lesson_.seconds + restart_.seconds), QString());
}

// A fetch that fails or is cancelled leaves segments missing: the remux
// neither waits for them nor blocks its caller, and the sink reports the
// cancel, once.
void TestMp4Remux::stoppedWhileWaiting()
{
    QElapsedTimer timer;
    timer.start();
    QTemporaryDir dir;
    {
        Mp4Sink sink(segments(lesson_.files), dir.filePath("stopped"), QString());
        QVERIFY(sink.open().ok());
        sink.segmentIn(0);
        QList<Outcome> reports;
        QObject::connect(&sink, &VideoSink::finished,
                         [&reports](const Outcome &outcome) { reports << outcome; });
        sink.finish();
        QTimer::singleShot(100, &sink, &VideoSink::cancel);
        QTRY_COMPARE(reports.size(), 1);
        QVERIFY(reports.first().cancelled());
        sink.cancel();
        QCoreApplication::processEvents();
        QCOMPARE(reports.size(), 1);
    }
    {
        Mp4Sink sink(segments(lesson_.files), dir.filePath("dropped"), QString());
        QVERIFY(sink.open().ok());
        sink.segmentIn(1);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(timer.elapsed() < 2000);
}

// A device that takes a few bytes and then refuses, like a full disk.
class FullDevice : public QBuffer
{
protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        if (pos() + size > 20000)
            return -1;
        return QBuffer::writeData(data, size);
    }
};

void TestMp4Remux::unwritable()
{
    FullDevice out;
    out.open(QIODevice::ReadWrite);
    const Outcome said = remuxToMp4(segments(lesson_.files), out).outcome;
    QVERIFY2(said.failed() && said.cause.startsWith("无法写入视频"), qPrintable(said.cause));
}

QTEST_GUILESS_MAIN(TestMp4Remux)
#include "tst_mp4remux.moc"
