#include "mux/mp4remux.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

// The remux on any segments: each is a flags byte, a 3-byte big-endian
// length and that many bytes; the last takes what is left. Flags: bit 0, the
// playlist marks a discontinuity before it; bit 1, it is cut in two at
// (flags >> 3) 32nds of its length, as a packager that splits at byte counts
// would, in the middle of a packet; bit 2, the playlist gives it a playing
// time of (flags >> 3) + 1 seconds, and the video is then a file, where the
// index is written into room kept for it. A remux that succeeds wrote an MP4
// file with its index before the media data; whatever the bytes, none
// crashes, hangs or leaks.
namespace
{
constexpr int maxSegments = 16;

QList<TsSegment> split(const uint8_t *data, size_t size, QList<QByteArray> *bodies)
{
    QList<TsSegment> segments;
    size_t at = 0;
    while (at < size && segments.size() < maxSegments) {
        const int flags = data[at];
        const size_t start = std::min(at + 4, size);
        size_t length = size - start;
        if (at + 4 <= size)
            length = std::min<size_t>(
                (size_t(data[at + 1]) << 16) | (size_t(data[at + 2]) << 8) | data[at + 3], length);
        const QByteArray body(reinterpret_cast<const char *>(data + start), int(length));
        const double seconds = flags & 4 ? (flags >> 3) + 1 : 0;
        const int cut = flags & 2 ? int(qint64(body.size()) * (flags >> 3) / 32) : body.size();
        *bodies << body.left(cut);
        segments << TsSegment{QString(), bool(flags & 1), seconds};
        if (cut < body.size() && segments.size() < maxSegments) {
            *bodies << body.mid(cut);
            segments << TsSegment{QString(), false, seconds};
        }
        at = start + length;
    }
    return segments;
}

qint64 boxAt(const QByteArray &file, const char *type)
{
    // Top-level boxes only: walk them by their sizes.
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        const quint32 size = (quint32(uchar(file[int(at)])) << 24) |
                             (quint32(uchar(file[int(at + 1)])) << 16) |
                             (quint32(uchar(file[int(at + 2)])) << 8) | uchar(file[int(at + 3)]);
        if (file.mid(int(at + 4), 4) == type)
            return at;
        if (size < 8)
            return -1;
        at += size;
    }
    return -1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    QList<QByteArray> bodies;
    QList<TsSegment> segments = split(data, size, &bodies);
    bool timed = false;
    for (int k = 0; k < segments.size(); ++k) {
        segments[k].path = dir.filePath(QStringLiteral("s%1.ts").arg(k));
        QFile file(segments.at(k).path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bodies.at(k)) != bodies.at(k).size())
            __builtin_trap();
        timed = timed || segments.at(k).seconds > 0;
    }
    QBuffer buffer;
    QFile file(dir.filePath(QStringLiteral("out.mp4")));
    QIODevice &out = timed ? static_cast<QIODevice &>(file) : buffer;
    if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate))
        __builtin_trap();
    const RemuxResult result = remuxToMp4(segments, out);
    if (result.outcome.ok()) {
        out.seek(0);
        const QByteArray made = timed ? file.readAll() : buffer.data();
        const qint64 moov = boxAt(made, "moov");
        const qint64 mdat = boxAt(made, "mdat");
        if (!result.media || moov < 0 || mdat < 0 || moov > mdat)
            __builtin_trap();
    }
    return 0;
}
