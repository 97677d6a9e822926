#pragma once

#include "mux/videoproof.h"

#include <QList>
#include <QVector>

// The times of one audio or video track as read back from a written video:
// the decoding time of each sample (or PES packet) in seconds, in file order,
// and, where the file is the segments joined, where in it each one starts
// (empty otherwise).
struct TrackTimes {
    bool video = false;
    QVector<double> times;
    QVector<qint64> offsets;
    // Every sample plays as long as the next (sound frames, one a sample).
    bool evenSteps = false;
};

// What a reader found in a written video: its tracks, or the fault that
// already disproves it.
struct VideoReadBack {
    VideoProof fault; // done while nothing was found wrong
    QList<TrackTimes> tracks;
};

// A failed proof: `what` is wrong, pointing to `segment` (from 0) when known.
VideoProof unproven(const QString &what, int segment = -1);

// The playlist's time, by which a fault is traced to its segment.
class LessonTime
{
public:
    explicit LessonTime(const QList<ExpectedSegment> &segments);

    double total() const { return total_; }
    double longest() const { return longest_; }
    int discontinuities() const { return discontinuities_; }
    // The segment playing at `seconds` from the start; -1 when unknown.
    int segmentAt(double seconds) const;
    // The segment whose bytes hold `offset` of a joined transport stream;
    // -1 when their sizes are not all known.
    int segmentAtByte(qint64 offset) const;

private:
    QVector<double> ends_;   // of each segment, in seconds from the start
    QVector<qint64> limits_; // of each segment's bytes in the joined file
    double total_ = 0;
    double longest_ = 0;
    int discontinuities_ = 0;
};

// The video readers: an MP4 file by its index, a transport stream by its
// packet and PES headers.
VideoReadBack readMp4Back(const QString &path);
VideoReadBack readTsBack(const QString &path, const VideoExpectation &expected);
