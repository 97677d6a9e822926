#include "mux/tspacket.h"

namespace
{
// Three sync bytes in step: noise with a stray 0x47 never lines up so.
constexpr int syncsInStep = 3;
} // namespace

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
