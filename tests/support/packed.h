#pragma once

#include <QByteArray>
#include <zlib.h>

// Packed bodies for the tests of Content-Encoding.

// `bytes` packed as one gzip member (windowBits 31) or a zlib stream (15).
inline QByteArray packed(const QByteArray &bytes, int windowBits = 31)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

inline QByteArray gzipped(const QByteArray &bytes)
{
    return packed(bytes);
}

// A gzip body of about a thousandth of its unpacked size, which is at least
// `unpackedBytes` of zeros: gzip members of 16 MiB each, one after the other.
inline QByteArray gzipBomb(qint64 unpackedBytes)
{
    constexpr int member = 16 << 20;
    const QByteArray one = gzipped(QByteArray(member, '\0'));
    QByteArray bomb;
    for (qint64 made = 0; made < unpackedBytes; made += member)
        bomb += one;
    return bomb;
}
