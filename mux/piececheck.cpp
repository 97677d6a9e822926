#include "mux/piececheck.h"

#include "mux/programtables.h"
#include "mux/tspacket.h"

#include <QFile>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QtEndian>

namespace
{
// Audio or video shows within the first packets of a segment; a segment
// that has none that far in is not one to keep.
constexpr qint64 tsLookahead = 4 << 20;
// A section or a fragment holds a handful of top-level boxes.
constexpr int maxBoxes = 1024;

// PES stream ids: private stream 1 (AC-3 and the like), then audio
// (0xC0-0xDF) and video (0xE0-0xEF).
constexpr int privateStream1 = 0xbd;
constexpr int firstAudioStream = 0xc0;
constexpr int lastVideoStream = 0xef;

// A PES packet of audio, video or private stream 1 starts in this packet's
// payload.
bool mediaStart(const unsigned char *payload, int size)
{
    if (size < 4 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1)
        return false;
    const int id = payload[3];
    return id == privateStream1 || (id >= firstAudioStream && id <= lastVideoStream);
}

// A segment cut inside a large frame may hold no start of a PES packet at
// all, only the rest of one: so many packets in a row of one stream, their
// continuity counters counting on, are media too (noise never does that).
constexpr int mediaRun = 4;

// Reads the packets of a transport stream until one starts audio or video, or
// a run of them goes on, of a stream its program tables list (any elementary
// stream, while no table was seen).
class TsHead
{
public:
    bool media() const { return media_; }
    // False when the packet does not start with the sync byte.
    bool packet(const unsigned char *p);

private:
    bool ofPrograms(int pid) const;
    void counted(int pid, int counter);

    ProgramTables tables_;
    QSet<int> streamPids_;
    QHash<int, QPair<int, int>> runs_; // of each stream: the last counter, the run's length
    bool media_ = false;
};

bool TsHead::ofPrograms(int pid) const
{
    if (!streamPids_.isEmpty())
        return streamPids_.contains(pid);
    return pid >= firstStreamPid && pid != nullPid && !tables_.carriesTables(pid);
}

void TsHead::counted(int pid, int counter)
{
    QPair<int, int> &run = runs_[pid];
    run.second = run.second > 0 && counter == ((run.first + 1) % 16) ? run.second + 1 : 1;
    run.first = counter;
    if (run.second >= mediaRun)
        media_ = true;
}

bool TsHead::packet(const unsigned char *p)
{
    if (p[0] != tsSync)
        return false;
    const int pid = packetPid(p);
    if (!carriesPayload(p))
        return true;
    if (!startsUnit(p)) {
        if (ofPrograms(pid))
            counted(pid, continuityCounter(p));
        return true;
    }
    const int at = payloadAt(p);
    if (at >= tsPacket)
        return true;
    if (tables_.carriesTables(pid)) {
        for (const ProgramStream &stream : tables_.read(p).streams)
            streamPids_.insert(stream.pid);
        return true;
    }
    if (!ofPrograms(pid))
        return true;
    if (mediaStart(p + at, tsPacket - at))
        media_ = true;
    counted(pid, continuityCounter(p));
    return true;
}

Outcome junk(const QString &why, int number)
{
    return Outcome::failure(why.arg(number), Outcome::Retry::Later);
}

Outcome notTs(int number)
{
    return junk(QStringLiteral("第%1个分段不是MPEG传输流"), number);
}

Outcome checkTs(QFile &file, int number)
{
    const QByteArray start = file.peek(3 * tsPacket);
    const int first =
        firstPacketAt(reinterpret_cast<const unsigned char *>(start.constData()), start.size());
    if (first < 0 || !file.seek(first))
        return notTs(number);
    TsHead head;
    bool any = false;
    for (qint64 read = 0; read < tsLookahead && !head.media();) {
        const QByteArray block = file.read(64 * tsPacket);
        if (block.size() < tsPacket)
            break;
        any = true;
        read += block.size();
        const auto *data = reinterpret_cast<const unsigned char *>(block.constData());
        for (int at = 0; at + tsPacket <= block.size() && !head.media(); at += tsPacket) {
            if (!head.packet(data + at))
                return notTs(number);
        }
    }
    if (!any)
        return notTs(number);
    return head.media() ? Outcome::success()
                        : junk(QStringLiteral("第%1个分段没有音频或视频数据"), number);
}

// The top-level boxes of an ISO file, walked by their headers to its end.
// False when a box runs past the end or the file is not boxes at all.
bool boxes(QFile &file, QSet<QByteArray> *types)
{
    const qint64 size = file.size();
    qint64 at = 0;
    for (int count = 0; at < size; ++count) {
        if (count == maxBoxes || !file.seek(at))
            return false;
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return false;
        qint64 length = qFromBigEndian<quint32>(header.constData());
        if (length == 1) {
            if (header.size() < 16)
                return false;
            length = qint64(qFromBigEndian<quint64>(header.constData() + 8));
        } else if (length == 0) {
            length = size - at;
        }
        if (length < 8 || length > size - at)
            return false;
        types->insert(header.mid(4, 4));
        at += length;
    }
    return at == size && size > 0;
}

Outcome checkIso(QFile &file, PieceKind kind, int number)
{
    QSet<QByteArray> types;
    const bool whole = boxes(file, &types);
    if (kind == PieceKind::Init)
        return whole && types.contains("moov")
                   ? Outcome::success()
                   : junk(QStringLiteral("第%1个分段不是完整的fMP4初始化片段"), number);
    return whole && types.contains("moof") && types.contains("mdat")
               ? Outcome::success()
               : junk(QStringLiteral("第%1个分段不是完整的fMP4分段"), number);
}
} // namespace

Outcome checkPiece(const QString &path, PieceKind kind, int number)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Outcome::failure(
            QStringLiteral("无法读取缓存文件 %1（系统：%2）").arg(path, file.errorString()));
    const bool ts = file.peek(1) == QByteArray(1, char(tsSync));
    if (kind == PieceKind::Ts || (kind == PieceKind::Fragment && ts))
        return checkTs(file, number);
    // A transport stream's section holds its program tables alone.
    if (kind == PieceKind::Init && ts)
        return Outcome::success();
    return checkIso(file, kind, number);
}
