#pragma once

#include "support/outcome.h"

#include <QObject>
#include <QString>

// Where the segments of one lesson become its video. The fetch hands in each
// segment as soon as its cache file is complete, in any order, then either
// finishes the video or abandons it.
class VideoSink : public QObject
{
    Q_OBJECT
public:
    ~VideoSink() override = default;

    // Makes ready to write the video; a failure when it cannot be written.
    virtual Outcome open() = 0;
    // The cache file of segment `index` (from 0) is complete. A failure
    // gives the lesson up.
    virtual Outcome segmentIn(int index) = 0;
    // Every segment is in: the video is written and takes its name, and
    // `finished` is emitted once, later, from the event loop.
    virtual void finish() = 0;
    // Ends the work at once, also while finish() runs: no video is left, an
    // earlier file of its name stays as it was, and `finished` is not emitted.
    virtual void abandon() = 0;

    // After finish(): the video's path, its name telling what it holds
    // (".mp4" for an MP4 file, ".ts" for a transport stream).
    virtual QString path() const = 0;
    // After a failed finish(): the segments themselves can make no video,
    // so keeping them for another attempt is of no use.
    virtual bool madeOfJunk() const { return false; }

signals:
    void finished(const Outcome &outcome);
};
