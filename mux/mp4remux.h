#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

class QIODevice;
class QThread;

// One segment file of a lesson, in playlist order: MPEG-TS, or fMP4 (the
// initialization section first, then the fragments it applies to).
struct TsSegment {
    QString path;
    bool discontinuity = false; // the playlist starts a new encode here
};

// Asked before each segment is read; false stops the remux.
using RemuxGoOn = std::function<bool()>;

// Copies the video and audio of the segments, read in order straight from
// their files, into an MP4 file written to `out` (open for writing, seekable,
// empty), without re-encoding. The index (moov) comes before the media data,
// so the file plays while it downloads. Timestamps keep rising across
// separate encodes: a marked discontinuity, or timestamps that go back or jump
// far ahead, continue from where the previous segment ended.
// Returns an empty string on success, otherwise why the lesson cannot be an
// MP4 file (what is in `out` is then of no use).
QString remuxToMp4(const QList<TsSegment> &segments, QIODevice &out, const RemuxGoOn &goOn = {});

// The same remux begun while the segments are still arriving, in a worker
// thread that reads each segment as soon as it and every one before it are
// in. It takes two passes: the first measures the index, the second writes
// the file into `out` with room for the index in front. finished() is queued
// to the thread that made the remux.
class Mp4Remux : public QObject
{
    Q_OBJECT

public:
    // `out` is written by the worker alone until finished().
    Mp4Remux(const QList<TsSegment> &segments, QIODevice *out);
    // Stops the worker and waits for it; at once if it waits for segments.
    ~Mp4Remux() override;

    // The file of segment `index` (from 0) is complete; in any order.
    void segmentIn(int index);
    // Ends the worker soon, at the next packet at the latest.
    void stop();

    // finished() has come.
    bool isDone() const { return done_; }
    // Once done: empty when `out` holds the MP4 file, otherwise why not (as
    // remuxToMp4() says it).
    QString reason() const { return reason_; }

signals:
    void finished();

private:
    void work();
    bool waitForSegment(int index);

    const QList<TsSegment> segments_;
    QIODevice *out_;
    QMutex mutex_;
    QWaitCondition changed_;
    QVector<bool> in_;
    int ready_ = 0; // segments in, counted from the first without a gap
    std::atomic<bool> stop_{false};
    QString reason_;
    bool done_ = false;
    std::unique_ptr<QThread> worker_;
};
