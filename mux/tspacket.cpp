#include "mux/tspacket.h"

namespace
{
// Header flags: the payload unit start indicator, then in the fourth byte
// whether an adaptation field and a payload follow.
constexpr unsigned char unitStartFlag = 0x40;
constexpr unsigned char adaptationFlag = 0x20;
constexpr unsigned char payloadFlag = 0x10;
constexpr unsigned char counterBits = 0x0f;
constexpr int headerBytes = 4;
// Three sync bytes in step: noise with a stray 0x47 never lines up so.
constexpr int syncsInStep = 3;
} // namespace

int packetPid(const unsigned char *packet)
{
    return ((packet[1] & 0x1f) << 8) | packet[2];
}

bool startsUnit(const unsigned char *packet)
{
    return packet[1] & unitStartFlag;
}

bool carriesPayload(const unsigned char *packet)
{
    return packet[3] & payloadFlag;
}

int payloadAt(const unsigned char *packet)
{
    return packet[3] & adaptationFlag ? headerBytes + 1 + packet[headerBytes] : headerBytes;
}

int continuityCounter(const unsigned char *packet)
{
    return packet[3] & counterBits;
}

int firstPacketAt(const unsigned char *data, qint64 size)
{
    for (int at = 0; at < tsPacket && at < size; ++at) {
        bool inStep = true;
        for (qint64 k = 0; k < syncsInStep && at + k * tsPacket < size && inStep; ++k)
            inStep = data[at + k * tsPacket] == tsSync;
        if (inStep)
            return at;
    }
    return -1;
}
