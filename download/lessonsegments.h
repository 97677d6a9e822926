#pragma once

#include "download/lessonpieces.h"
#include "download/segmentqueue.h"
#include "support/outcome.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class LessonCache;
class VideoSink;

// How the segments step ended.
struct SegmentsReport {
    Outcome outcome;
    // A fresh piece is of another encode than the pieces kept from an
    // earlier attempt: the lesson has to start over. `outcome` is then the
    // failure that says so.
    bool reencoded = false;
};

// A lesson's pieces fetched into its cache, several at once, each one
// decrypted when it is encrypted and held to its kind once it arrived
// whole, then put in its place and handed to the video. Junk is asked for
// again like a transient failure and never reaches the video.
class LessonSegments : public QObject
{
    Q_OBJECT
public:
    // Uses the time-out, the minimum speed and the number of connections of
    // `settings`; `limit`, when given, outlives this.
    LessonSegments(Network *network, const Settings &settings, RateLimit *limit = nullptr);

    void setRetryRule(const RetryRule &rule) { queue_.setRetryRule(rule); }

    // Hands the pieces that `cache` holds complete to `sink` first, then
    // fetches the others with `keys`. `http2Url`: the media playlist's, when
    // it came over HTTP/2. `cache` and `sink` outlive the step's run.
    // `finished` is emitted once, later, from the event loop.
    void start(const QList<LessonPiece> &pieces, LessonCache &cache,
               const QHash<QUrl, QByteArray> &keys, VideoSink &sink, const QUrl &http2Url);
    // Ends the step at once, every request in flight aborted; `finished`
    // follows, cancelled. Nothing when the step does not run.
    void cancel() { queue_.cancel(); }

signals:
    // `completed` of `count` pieces are in; `bytes` of the lesson have
    // arrived so far, counting every request in flight.
    void progress(int completed, int count, qint64 bytes);
    void finished(const SegmentsReport &report);

private:
    Outcome arrived(int index);
    Outcome sameEncode(int index);
    int keptBeside(int index) const;
    void fetched(const Outcome &outcome);

    SegmentQueue queue_;
    QList<LessonPiece> pieces_;
    LessonCache *cache_ = nullptr;
    QHash<QUrl, QByteArray> keys_;
    VideoSink *sink_ = nullptr;
    // Whether a fresh piece was compared with a kept one, whether they
    // differed, and the line that says how.
    bool encodeCompared_ = false;
    bool reencoded_ = false;
    QString reencodedLine_;
};
