#include "mux/programtables.h"

#include "mux/tspacket.h"

#include <algorithm>

namespace
{
constexpr int patPid = 0x0000;
constexpr int patTableId = 0x00;
constexpr int pmtTableId = 0x02;
// A section: table id and a 12-bit length in its first three bytes, a CRC
// in its last four. A PAT's program entries start at byte 8 and take four
// bytes each; a PMT's program info (of its own length) starts at byte 12,
// then the streams, five bytes each and their own info.
constexpr int sectionHead = 3;
constexpr int crcBytes = 4;
constexpr int patEntriesAt = 8;
constexpr int patEntryBytes = 4;
constexpr int pmtInfoAt = 12;
constexpr int pmtEntryBytes = 5;

int twelveBits(const unsigned char *at)
{
    return ((at[0] & 0x0f) << 8) | at[1];
}

// A PID, as a section writes it.
int thirteenBits(const unsigned char *at)
{
    return ((at[0] & 0x1f) << 8) | at[1];
}
} // namespace

bool ProgramTables::carriesTables(int pid) const
{
    return pid == patPid || mapPids_.contains(pid);
}

ProgramMap ProgramTables::read(const unsigned char *p)
{
    const int pid = packetPid(p);
    if (!startsUnit(p) || !carriesPayload(p) || !carriesTables(pid))
        return {};
    const int at = payloadAt(p);
    if (at >= tsPacket)
        return {};
    const int start = at + 1 + p[at]; // after the pointer field
    if (start + sectionHead > tsPacket)
        return {};
    const int length = twelveBits(p + start + 1);
    if (start + sectionHead + length > tsPacket)
        return {};
    return section(pid, p + start, sectionHead + length);
}

ProgramMap ProgramTables::section(int pid, const unsigned char *s, int size)
{
    const int end = size - crcBytes;
    if (pid == patPid && s[0] == patTableId) {
        for (int at = patEntriesAt; at + patEntryBytes <= end; at += patEntryBytes) {
            const int program = (s[at] << 8) | s[at + 1];
            if (program != 0) // program 0 names the network's PID, not a map's
                mapPids_.insert(thirteenBits(s + at + 2));
        }
        return {};
    }
    if (s[0] != pmtTableId || size < pmtInfoAt)
        return {};
    ProgramMap map;
    map.isMap = true;
    for (int at = pmtInfoAt + twelveBits(s + pmtInfoAt - 2); at + pmtEntryBytes <= end;
         at += pmtEntryBytes + twelveBits(s + at + 3)) {
        const int info = std::min(twelveBits(s + at + 3), end - at - pmtEntryBytes);
        map.streams.append(
            {thirteenBits(s + at + 1), s[at],
             QByteArray(reinterpret_cast<const char *>(s + at + pmtEntryBytes), info)});
    }
    return map;
}
