/*
 * Cuts the bytes fed to it into transport stream packets and compares the stream types their
 * tables declare with the first ones seen. Call newSegment before a segment's first bytes, since
 * feed realigns to packets only then.
 */
#include "mux/streamtypes.h"

#include "mux/tspacket.h"

#include <algorithm>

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
        // With 100 bytes kept, 88 are missing, so the new segment must have a sync byte at offset
        // 88; otherwise the kept start is dropped. Without any packet start found, cutting begins
        // at 0.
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
    if (p[0] != tsSync)
        return;
    for (const ProgramStream &stream : tables_.read(p).streams) {
        // The first type stays in the table, so later ones are compared with it.
        const auto known = types_.constFind(stream.pid);
        if (known == types_.constEnd())
            types_.insert(stream.pid, stream.type);
        else if (known.value() != stream.type)
            changed_ = true;
    }
}
