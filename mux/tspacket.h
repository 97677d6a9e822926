#pragma once

#include <QtGlobal>

// Transport stream packets: 188 bytes, each starting with the sync byte.
constexpr int tsPacket = 188;
constexpr unsigned char tsSync = 0x47;

// Where the first whole packet starts in `size` bytes of a transport stream
// that may begin inside a packet (a packager that splits a stream at fixed
// byte sizes cuts packets in two, and the next segment holds their rest):
// the first offset below 188 where the sync byte comes back at every packet
// boundary within the first three packets. -1 when there is none.
int firstPacketAt(const unsigned char *data, qint64 size);
