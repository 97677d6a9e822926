#pragma once

#include <QList>
#include <QString>
#include <QVector>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QIODevice;

// One MPEG-TS segment file of a lesson, in playlist order.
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

// The same remux begun while the segments are still arriving. It takes two
// passes: the first measures the index, the second writes the file with room
// for the index in front. The first runs in a worker thread, reading each
// segment as soon as it and every one before it are in; the second, in
// write(), once all are in.
class Mp4Remux
{
public:
    explicit Mp4Remux(const QList<TsSegment> &segments);
    // Stops the worker, at once if it waits for segments.
    ~Mp4Remux();
    Mp4Remux(const Mp4Remux &) = delete;
    Mp4Remux &operator=(const Mp4Remux &) = delete;

    // The file of segment `index` (from 0) is complete; in any order.
    void segmentIn(int index);

    // Once every segment is in: waits for the first pass, asking `goOn`
    // meanwhile (and before each segment of the second), then writes the
    // file into `out` as remuxToMp4() does, with its result.
    QString write(QIODevice &out, const RemuxGoOn &goOn);

private:
    void measure();

    const QList<TsSegment> segments_;
    std::mutex mutex_;
    std::condition_variable changed_;
    QVector<bool> in_;
    int ready_ = 0; // segments in, counted from the first without a gap
    bool stop_ = false;
    bool measured_ = false;
    QString reason_;
    qint64 indexSize_ = 0;
    qint64 fileSize_ = 0;
    std::thread worker_;
};
