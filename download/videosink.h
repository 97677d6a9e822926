#pragma once

#include "mux/tssegment.h"
#include "mux/videofile.h"
#include "mux/videoproof.h"
#include "support/outcome.h"

#include <QList>
#include <atomic>

#include <QObject>
#include <QString>
#include <QTimer>

// Where the segments of one lesson become its video. The fetch hands in each
// segment as soon as its cache file is complete, in any order, then either
// finishes the video or cancels it.
class VideoSink : public QObject
{
    Q_OBJECT
public:
    VideoSink();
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
    // earlier file of its name stays as it was, and `finished` follows,
    // cancelled, from the event loop. Nothing once the sink has reported.
    void cancel();

    // After finish(): the video's path, its name telling what it holds
    // (".mp4" for an MP4 file, ".ts" for a transport stream).
    virtual QString path() const = 0;
    // After a failed finish(): the segments themselves can make no video,
    // so keeping them for another attempt is of no use.
    virtual bool madeOfJunk() const { return false; }
    // After a finish() whose video failed its proof: the segment (an index
    // of the sink's segments) the fault points to; -1 when none can be named.
    int faultySegment() const { return faulty_; }
    // After a failed finish(): the video was made but is not the lesson.
    bool failedProof() const { return failedProof_; }

signals:
    void finished(const Outcome &outcome);

protected:
    // Stops the sink's own work; called once, by cancel().
    virtual void stopWork() = 0;
    bool cancelled() const { return cancelled_; }
    // How the video came out, reported from the event loop; after a cancel
    // the report is the cancel's.
    void report(const Outcome &outcome);
    // The proof of the video made of `segments`, in its container, before
    // it takes its name; it notes the faulty segment. May run in a worker
    // thread, whose result is read once it has finished.
    VideoFile::Check proofOf(VideoContainer container, const QList<TsSegment> &segments);

private:
    int faulty_ = -1;
    bool failedProof_ = false;
    QTimer report_;
    Outcome outcome_;
    // Read by the proof in a worker thread too.
    std::atomic<bool> cancelled_{false};
    bool reported_ = false;
};
