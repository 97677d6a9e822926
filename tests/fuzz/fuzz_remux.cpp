#include "mux/mp4remux.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

// The remux on any segments: each is a flags byte (bit 0: the playlist marks
// a discontinuity before it), a 3-byte big-endian length and that many bytes;
// the last takes what is left. A remux that succeeds wrote an MP4 file with
// its index before the media data; whatever the bytes, none crashes, hangs
// or leaks.
namespace
{
constexpr int maxSegments = 16;

QList<QByteArray> split(const uint8_t *data, size_t size, QList<bool> *discontinuities)
{
    QList<QByteArray> segments;
    size_t at = 0;
    while (at < size && segments.size() < maxSegments) {
        const bool marked = data[at] & 1;
        const size_t start = std::min(at + 4, size);
        size_t length = size - start;
        if (at + 4 <= size)
            length = std::min<size_t>(
                (size_t(data[at + 1]) << 16) | (size_t(data[at + 2]) << 8) | data[at + 3], length);
        segments << QByteArray(reinterpret_cast<const char *>(data + start), int(length));
        *discontinuities << marked;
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
    QList<bool> discontinuities;
    const QList<QByteArray> bodies = split(data, size, &discontinuities);
    QList<TsSegment> segments;
    for (int k = 0; k < bodies.size(); ++k) {
        const QString path = dir.filePath(QStringLiteral("s%1.ts").arg(k));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bodies.at(k)) != bodies.at(k).size())
            __builtin_trap();
        segments << TsSegment{path, discontinuities.at(k)};
    }
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    const RemuxResult result = remuxToMp4(segments, out);
    if (result.outcome.ok()) {
        const qint64 moov = boxAt(out.data(), "moov");
        const qint64 mdat = boxAt(out.data(), "mdat");
        if (!result.media || moov < 0 || mdat < 0 || moov > mdat)
            __builtin_trap();
    }
    return 0;
}
