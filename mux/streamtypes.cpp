#include "mux/streamtypes.h"

#include "mux/tspacket.h"

#include <algorithm>

namespace
{
constexpr int patPid = 0;
constexpr int patTable = 0x00;
constexpr int pmtTable = 0x02;
} // namespace

void StreamTypes::newSegment()
{
    segmentStart_ = true;
}

void StreamTypes::feed(const char *data, qint64 size)
{
    if (changed_)
        return;
    qint64 at = 0;
    if (segmentStart_) {
        segmentStart_ = false;
        // The segment goes on with the packet the one before cut short, or
        // starts afresh at its first whole packet.
        const bool goesOn = !partial_.isEmpty() && tsPacket - partial_.size() < size &&
                            static_cast<unsigned char>(data[tsPacket - partial_.size()]) == tsSync;
        if (!goesOn) {
            partial_.clear();
            at = std::max(firstPacketAt(reinterpret_cast<const unsigned char *>(data), size), 0);
        }
    }
    if (!partial_.isEmpty()) {
        const qint64 take = std::min<qint64>(tsPacket - partial_.size(), size);
        partial_.append(data, int(take));
        at = take;
        if (partial_.size() < tsPacket)
            return;
        packet(reinterpret_cast<const unsigned char *>(partial_.constData()));
        partial_.clear();
    }
    for (; at + tsPacket <= size; at += tsPacket)
        packet(reinterpret_cast<const unsigned char *>(data + at));
    if (at < size)
        partial_ = QByteArray(data + at, int(size - at));
}

void StreamTypes::packet(const unsigned char *p)
{
    if (p[0] != tsSync || !(p[1] & 0x40)) // only where a table section starts
        return;
    const int pid = ((p[1] & 0x1f) << 8) | p[2];
    if (pid != patPid && !tablePids_.contains(pid))
        return;
    int at = 4;
    const int control = (p[3] >> 4) & 3;
    if (!(control & 1))
        return;
    if (control & 2)
        at += 1 + p[4];
    if (at >= tsPacket)
        return;
    at += 1 + p[at]; // pointer field
    if (at + 3 > tsPacket)
        return;
    const int length = ((p[at + 1] & 0x0f) << 8) | p[at + 2];
    // Only sections whole in this packet; the tables of a lesson are small.
    if (at + 3 + length > tsPacket)
        return;
    table(pid, p + at, 3 + length);
}

void StreamTypes::table(int pid, const unsigned char *s, int size)
{
    const int end = size - 4; // before the CRC
    if (pid == patPid && s[0] == patTable) {
        for (int at = 8; at + 4 <= end; at += 4) {
            const int program = (s[at] << 8) | s[at + 1];
            if (program != 0)
                tablePids_.insert(((s[at + 2] & 0x1f) << 8) | s[at + 3], true);
        }
        return;
    }
    if (s[0] != pmtTable || size < 12)
        return;
    int at = 12 + (((s[10] & 0x0f) << 8) | s[11]);
    while (at + 5 <= end) {
        const int type = s[at];
        const int stream = ((s[at + 1] & 0x1f) << 8) | s[at + 2];
        const auto known = types_.constFind(stream);
        if (known == types_.constEnd())
            types_.insert(stream, type);
        else if (known.value() != type)
            changed_ = true;
        at += 5 + (((s[at + 3] & 0x0f) << 8) | s[at + 4]);
    }
}
