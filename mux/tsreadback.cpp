#include "mux/programtables.h"
#include "mux/tspacket.h"
#include "mux/videoreadback.h"

#include <QFile>
#include <QHash>
#include <QPair>
#include <QSet>
#include <algorithm>

namespace
{
// Packets read at a time: about 1 MiB.
constexpr int blockPackets = 5577;
// Stuffing (null packets, tables, streams of no lesson track) up to this much
// passes whatever the lesson's size: a packager may pad a few segments.
constexpr qint64 stuffingAllowed = 8 << 20;
// PES timestamps count a 90 kHz clock in 33 bits.
constexpr double clockRate = 90000;
constexpr qint64 clockWrap = qint64(1) << 33;

enum class Kind { Other, Video, Audio };

// A file read in blocks of whole packets into one buffer, reused: a fresh
// buffer for each block would cost more than the walk over its packets.
class Blocks
{
public:
    Blocks() : buffer_(blockPackets * tsPacket, Qt::Uninitialized) {}

    // The next block of `file`, empty at its end or when it cannot be read.
    QByteArray next(QFile &file)
    {
        const qint64 got = file.read(buffer_.data(), buffer_.size());
        return QByteArray::fromRawData(buffer_.constData(), int(std::max<qint64>(got, 0)));
    }

private:
    QByteArray buffer_;
};

// Private data (0x06) is audio when a descriptor names a sound format.
Kind privateKind(const unsigned char *descriptors, int size)
{
    static const QSet<QByteArray> soundFormats = {"AC-3", "EAC3", "Opus", "DTS1", "DTS2", "DTS3"};
    for (int at = 0; at + 2 <= size; at += 2 + descriptors[at + 1]) {
        const int tag = descriptors[at];
        if (tag == 0x6a || tag == 0x7a || tag == 0x7b || tag == 0x7c)
            return Kind::Audio;
        if (tag == 0x05 && at + 6 <= size &&
            soundFormats.contains(
                QByteArray(reinterpret_cast<const char *>(descriptors + at + 2), 4)))
            return Kind::Audio;
    }
    return Kind::Other;
}

Kind kindOf(int type, const unsigned char *descriptors, int size)
{
    // MPEG-1/2, MPEG-4, H.264, MVC, HEVC, VVC, AVS and VC-1 video; MPEG
    // audio, AAC, LATM, MPEG-H and the AC-3, DTS and TrueHD family.
    static const QSet<int> video = {0x01, 0x02, 0x10, 0x1b, 0x20, 0x24, 0x33, 0x42, 0xd1, 0xea};
    static const QSet<int> audio = {0x03, 0x04, 0x0f, 0x11, 0x1c, 0x2d, 0x81,
                                    0x82, 0x83, 0x84, 0x85, 0x86, 0x87};
    if (video.contains(type))
        return Kind::Video;
    if (audio.contains(type))
        return Kind::Audio;
    return type == 0x06 ? privateKind(descriptors, size) : Kind::Other;
}

struct Elementary {
    int pid;
    int type;
    Kind kind;
    bool operator==(const Elementary &other) const
    {
        return pid == other.pid && type == other.type;
    }
};

// A 33-bit PES timestamp at `p`.
qint64 timestamp(const unsigned char *p)
{
    return (qint64(p[0] >> 1 & 7) << 30) | (qint64(p[1]) << 22) | (qint64(p[2] >> 1) << 15) |
           (qint64(p[3]) << 7) | (p[4] >> 1);
}

// Walks a transport stream packet by packet, reading its program tables and
// the headers of its PES packets, never their media.
class TsWalk
{
public:
    explicit TsWalk(const VideoExpectation &expected)
        : expected_(expected), time_(expected.segments)
    {
    }

    VideoReadBack run(QFile &file);

private:
    void packet(const unsigned char *p, qint64 offset);
    void newLayout(const QVector<Elementary> &streams, qint64 offset);
    void pes(int track, const unsigned char *payload, int size, qint64 offset);
    // A run of stuffing packets, if one is under way, ends before `offset`.
    void endStuffing(qint64 offset);
    // The packet at `offset` does not start with the sync byte.
    void outOfStep(qint64 offset);
    bool failed() const { return !fault_.outcome.ok(); }
    // Where byte `offset` is in the lesson: by the segments' bytes, else by
    // the time played so far.
    int segmentAt(qint64 offset) const;
    QString where(qint64 offset) const;

    const VideoExpectation &expected_;
    const LessonTime time_;
    ProgramTables tables_;
    QVector<Elementary> layout_;
    QHash<int, int> trackOfPid_;
    QHash<int, Elementary> declared_;          // each PID as its tables first gave it
    QHash<QPair<int, int>, int> trackOfPlace_; // by kind and place among its kind
    QList<TrackTimes> tracks_;
    struct Clock {
        qint64 last = -1; // the last timestamp as the packets give it
        qint64 wraps = 0; // what the count's returns to 0 add to it
    };
    QVector<Clock> clocks_; // of each track
    double played_ = 0;     // seconds from the first timestamp seen
    double start_ = -1;
    qint64 media_ = 0;     // bytes of packets of lesson tracks
    qint64 stuffing_ = 0;  // bytes of every other packet
    qint64 runStart_ = -1; // of the run of stuffing under way
    qint64 longestRun_ = 0;
    int longestRunSegment_ = -1;
    VideoProof fault_;
};

VideoReadBack TsWalk::run(QFile &file)
{
    const QByteArray head = file.peek(3 * tsPacket);
    const int first =
        firstPacketAt(reinterpret_cast<const unsigned char *>(head.constData()), head.size());
    if (first < 0 || !file.seek(first))
        return {unproven(QStringLiteral("不是MPEG传输流"), 0), {}};
    // Bytes before the first whole packet are the rest of one that a
    // packager's cut left out.
    qint64 offset = first;
    Blocks blocks;
    while (!failed()) {
        const QByteArray block = blocks.next(file);
        if (block.isEmpty())
            break;
        const auto *data = reinterpret_cast<const unsigned char *>(block.constData());
        int at = 0;
        for (; at + tsPacket <= block.size() && !failed(); at += tsPacket)
            packet(data + at, offset + at);
        // A packet cut short by the end of the file is the last one.
        if (at < block.size() && !failed() && data[at] != tsSync)
            outOfStep(offset + at);
        offset += block.size();
    }
    if (file.error() != QFileDevice::NoError)
        return {unproven(QStringLiteral("无法读取视频（系统：%1）").arg(file.errorString())), {}};
    if (!failed()) {
        endStuffing(offset);
        if (stuffing_ > stuffingAllowed && stuffing_ > media_)
            fault_ =
                unproven(QStringLiteral(
                             "有%1 MiB空包或不属于音视频的数据（最长的一段在%2），比音视频本身还多")
                             .arg(QString::number(stuffing_ / 1048576.0, 'f', 1),
                                  longestRunSegment_ >= 0
                                      ? QStringLiteral("第%1段").arg(longestRunSegment_ + 1)
                                      : QStringLiteral("文件中")),
                         longestRunSegment_);
    }
    if (failed())
        return {fault_, {}};
    return {{}, tracks_};
}

int TsWalk::segmentAt(qint64 offset) const
{
    const int segment = time_.segmentAtByte(offset);
    return segment >= 0 ? segment : time_.segmentAt(played_);
}

QString TsWalk::where(qint64 offset) const
{
    const int segment = segmentAt(offset);
    return segment >= 0 ? QStringLiteral("第%1段").arg(segment + 1) : QStringLiteral("文件中");
}

void TsWalk::outOfStep(qint64 offset)
{
    fault_ = unproven(
        QStringLiteral("%1有不是MPEG传输流的数据（文件第%2字节起）").arg(where(offset)).arg(offset),
        segmentAt(offset));
}

void TsWalk::endStuffing(qint64 offset)
{
    if (runStart_ < 0)
        return;
    if (offset - runStart_ > longestRun_) {
        longestRun_ = offset - runStart_;
        longestRunSegment_ = segmentAt(runStart_);
    }
    runStart_ = -1;
}

void TsWalk::packet(const unsigned char *p, qint64 offset)
{
    if (p[0] != tsSync) {
        outOfStep(offset);
        return;
    }
    const auto track = trackOfPid_.constFind(packetPid(p));
    if (track == trackOfPid_.constEnd()) {
        stuffing_ += tsPacket;
        if (runStart_ < 0)
            runStart_ = offset;
    } else {
        media_ += tsPacket;
        endStuffing(offset);
    }
    if (!carriesPayload(p) || !startsUnit(p))
        return;
    const int at = payloadAt(p);
    if (at >= tsPacket)
        return;
    if (track != trackOfPid_.constEnd()) {
        pes(track.value(), p + at, tsPacket - at, offset);
        return;
    }
    const ProgramMap map = tables_.read(p);
    if (!map.isMap)
        return;
    QVector<Elementary> streams;
    for (const ProgramStream &stream : map.streams) {
        const auto *descriptors =
            reinterpret_cast<const unsigned char *>(stream.descriptors.data());
        streams << Elementary{stream.pid, stream.type,
                              kindOf(stream.type, descriptors, stream.descriptors.size())};
    }
    if (streams != layout_)
        newLayout(streams, offset);
}

QString kindWord(Kind kind)
{
    return kind == Kind::Video   ? QStringLiteral("视频")
           : kind == Kind::Audio ? QStringLiteral("音频")
                                 : QStringLiteral("其他数据");
}

void TsWalk::newLayout(const QVector<Elementary> &streams, qint64 offset)
{
    const bool first = layout_.isEmpty() && tracks_.isEmpty();
    const QString from = first ? QString() : where(offset) + QStringLiteral("起");
    int video = 0;
    int audio = 0;
    for (const Elementary &stream : streams) {
        video += stream.kind == Kind::Video;
        audio += stream.kind == Kind::Audio;
    }
    for (const Kind kind : {Kind::Video, Kind::Audio}) {
        const int found = kind == Kind::Video ? video : audio;
        const int wanted = kind == Kind::Video ? expected_.videoStreams : expected_.audioStreams;
        if (wanted < 0 || found == wanted)
            continue;
        fault_ = unproven(
            found == 0
                ? QStringLiteral("%1没有%2，第一个分段有%3路").arg(from, kindWord(kind)).arg(wanted)
                : QStringLiteral("%1有%2路%3，第一个分段有%4路")
                      .arg(from)
                      .arg(found)
                      .arg(kindWord(kind))
                      .arg(wanted),
            first ? -1 : segmentAt(offset));
        return;
    }
    layout_ = streams;
    trackOfPid_.clear();
    int places[3] = {};
    // A new encode that the playlist marks may give a stream another type:
    // a player told of the discontinuity starts its decoders afresh.
    const int segment = first ? -1 : segmentAt(offset);
    const bool marked = segment >= 0 && segment < expected_.segments.size() &&
                        expected_.segments.at(segment).discontinuity;
    for (const Elementary &stream : streams) {
        const auto declared = declared_.constFind(stream.pid);
        // Another codec on the same stream a player takes up; audio where
        // video was, or the reverse, it does not.
        if (declared != declared_.constEnd() && declared->kind != stream.kind && !marked) {
            const QString change = declared->kind != stream.kind
                                       ? QStringLiteral("从%1换成了%2")
                                             .arg(kindWord(declared->kind), kindWord(stream.kind))
                                       : QStringLiteral("换了编码");
            fault_ = unproven(QStringLiteral("%1流%2%3，播放器会把它当作原来的流")
                                  .arg(from)
                                  .arg(stream.pid)
                                  .arg(change),
                              segment);
            return;
        }
        declared_.insert(stream.pid, stream);
        if (stream.kind == Kind::Other)
            continue;
        // The first video of each layout goes on with the first video of
        // the one before, and so on.
        const QPair<int, int> place(int(stream.kind), places[int(stream.kind)]++);
        int track = trackOfPlace_.value(place, -1);
        if (track < 0) {
            track = tracks_.size();
            trackOfPlace_.insert(place, track);
            tracks_.append(TrackTimes{stream.kind == Kind::Video, {}, {}});
            clocks_.append(Clock());
        }
        trackOfPid_.insert(stream.pid, track);
    }
}

void TsWalk::pes(int track, const unsigned char *payload, int size, qint64 offset)
{
    if (size < 14 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1)
        return;
    const int flags = payload[7] >> 6;
    if (!(flags & 2))
        return;
    // The decoding time: DTS where the packet has one, else its PTS.
    const qint64 raw = timestamp(payload + (flags == 3 && size >= 19 ? 14 : 9));
    Clock &clock = clocks_[track];
    // The count starts again from 0 after 2^33 ticks (26.5 hours).
    if (clock.last >= 0 && raw - clock.last < -clockWrap / 2)
        clock.wraps += clockWrap;
    else if (clock.last >= 0 && raw - clock.last > clockWrap / 2)
        clock.wraps -= clockWrap;
    clock.last = raw;
    const double seconds = double(raw + clock.wraps) / clockRate;
    TrackTimes &times = tracks_[track];
    if (times.times.isEmpty() && start_ < 0)
        start_ = seconds;
    times.times.append(seconds);
    times.offsets.append(offset);
    if (start_ >= 0)
        played_ = std::max(played_, seconds - start_);
}
} // namespace

VideoReadBack readTsBack(const QString &path, const VideoExpectation &expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {unproven(QStringLiteral("无法读取视频（系统：%1）").arg(file.errorString())), {}};
    return TsWalk(expected).run(file);
}
