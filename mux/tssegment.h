#pragma once

#include <QString>

// One segment file of a lesson, in playlist order: MPEG-TS, or fMP4 (the
// initialization section first, then the fragments it applies to).
struct TsSegment {
    QString path;
    bool discontinuity = false; // the playlist starts a new encode here
    double seconds = 0;         // its playing time as the playlist gives it; 0: unknown
    bool init = false;          // an initialization section, not a media segment
};
