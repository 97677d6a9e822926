#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>

// An elementary stream a program map table lists.
struct ProgramStream {
    int pid = 0;
    int type = 0;           // the stream type it is declared as (0x1b H.264, 0x0f AAC, ...)
    QByteArray descriptors; // what the table tells of it besides (its ES info)
};

// What a table packet held: the streams of a program map table, when it was one.
struct ProgramMap {
    bool isMap = false;
    QList<ProgramStream> streams;
};

// The program tables of a transport stream as its packets go by: the
// program association table (PAT, on PID 0) names the PID of each program's
// map table (PMT), and each PMT lists the program's elementary streams. Only
// sections whole in one packet are read; the tables of a lesson are small.
class ProgramTables
{
public:
    // Whether packets of `pid` carry tables: the PAT, or a PMT it named.
    bool carriesTables(int pid) const;
    // Reads the table section that starts in `packet` (its sync byte
    // checked) when the packet is of a table PID: the streams it lists when
    // it is a PMT.
    ProgramMap read(const unsigned char *packet);

private:
    ProgramMap section(int pid, const unsigned char *section, int size);

    QSet<int> mapPids_;
};
