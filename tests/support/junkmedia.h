#pragma once

#include <QByteArray>

// Transport-stream-like bodies with no audio or video packets in them, as a
// broken or hostile server may send for segments.

// Null packets (PID 0x1fff) only.
inline QByteArray nullPackets(int count = 100)
{
    QByteArray packets;
    for (int k = 0; k < count; ++k)
        packets += QByteArray("\x47\x1f\xff\x10", 4) + QByteArray(184, '\xff');
    return packets;
}

// The program tables (PAT, PMT, SDT) of a real segment made by ffmpeg,
// without its media packets.
inline QByteArray programTablesOf(const QByteArray &segment)
{
    QByteArray tables;
    for (int at = 0; at + 188 <= segment.size(); at += 188) {
        const int pid = ((uchar(segment[at + 1]) & 0x1f) << 8) | uchar(segment[at + 2]);
        if (pid < 0x100 || pid == 0x1000)
            tables += segment.mid(at, 188);
    }
    return tables;
}

// Noise with a sync byte every 188 bytes.
inline QByteArray syncNoise(int packets = 200)
{
    QByteArray noise;
    for (int k = 0; k < packets * 188; ++k)
        noise += char(k % 188 == 0 ? 0x47 : (k * 131 + 7) % 251);
    return noise;
}
