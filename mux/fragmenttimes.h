#pragma once

#include <QHash>
#include <QString>
#include <QVector>

class QFile;

// The sample times of a fragmented MP4 file (an initialization section and
// the fragments joined after it), read from the fragments' headers (moof)
// alone: libav indexes fragments only as it reads their media.
struct FragmentTimes {
    bool indexed = false;    // the file has an index (moov) at its top level
    bool fragmented = false; // the file has fragments at all
    // The decoding time of each sample in seconds, by track ID, in file order.
    QHash<quint32, QVector<double>> times;
    // The first fragment (from 0) that speaks of a track the initialization
    // section does not have, -1 when none does, and that track.
    int strangerAt = -1;
    quint32 stranger = 0;
    // The first fragment (from 0) whose boxes, or those after it, do not
    // hold together (run past their end, or are no boxes at all); -1 when
    // all do.
    int brokenAt = -1;
};

FragmentTimes readFragmentTimes(QFile &file);
