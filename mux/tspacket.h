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

// The fields of a packet's header.
int packetPid(const unsigned char *packet);
// A PES packet or a table section starts in this packet's payload.
bool startsUnit(const unsigned char *packet);
bool carriesPayload(const unsigned char *packet);
// Where the payload starts, after the adaptation field; 188 or more when
// that field fills the packet.
int payloadAt(const unsigned char *packet);
// Counts on from one packet of a PID to the next, modulo 16.
int continuityCounter(const unsigned char *packet);

// PIDs below this carry tables; 0x1fff is stuffing.
constexpr int firstStreamPid = 0x0020;
constexpr int nullPid = 0x1fff;
