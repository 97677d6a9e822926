#pragma once

#include "mux/programtables.h"

#include <QByteArray>
#include <QHash>

// Watches the program tables (PAT and PMT) of a transport stream as it is
// read and tells when an elementary stream's declared type changes, say from
// HEVC to H.264 on the same PID after a new encode. The demuxer keeps the
// stream's first codec in that case and hands on the new packets as if they
// were of it.
class StreamTypes
{
public:
    // The next bytes of the current segment, in order.
    void feed(const char *data, qint64 size);
    // A new segment starts: it goes on with a packet the last one cut short,
    // or its packets start at its first whole one.
    void newSegment();

    bool changed() const { return changed_; }

private:
    void packet(const unsigned char *packet);

    QByteArray partial_; // the start of a packet that the next bytes complete
    ProgramTables tables_;
    QHash<int, int> types_; // stream type of each elementary PID, as first declared
    bool changed_ = false;
    bool segmentStart_ = true; // the next bytes fed are a segment's first
};
