#pragma once

#include "download/segmentsize.h"
#include "hls/hlsplaylist.h"
#include "net/retriedget.h"
#include "support/outcome.h"
#include "support/settings.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class RateLimit;

// The segments of one lesson fetched into their cache files, up to N at a
// time on one network manager, in the event loop. Segments are taken up in
// playlist order, each with the line "正在下载第k个分段", and each keeps its
// own six attempts. With N = 1 the requests go out one after the other, as a
// plain loop would send them. Once an answer's head has come over HTTP/2,
// where every request is a stream of one connection and more in flight cost
// nothing but their buffers, up to Settings::maxStreams go at once. The
// client holds back those beyond what the server allows, their time-outs
// running meanwhile.
class SegmentQueue : public QObject
{
    Q_OBJECT
public:
    struct Segment {
        QUrl url;
        QString cacheFile;
        HlsPlaylist::ByteRange range; // the part of `url` it is
        qint64 maxBytes = maxSegmentBytes;
        // Complete in its cache file from an earlier attempt: not asked for,
        // handed to `saved` when the run starts, and its bytes counted as
        // arrived.
        bool present = false;
    };
    // Segment `index` (from 0) is saved in its cache file. A failure gives
    // the lesson up, for the cause it carries.
    using Saved = std::function<Outcome(int index, const QString &cacheFile)>;
    // Asked of each attempt at segment `index` once its body is in the cache
    // file, before `saved`: a failure that may be retried asks the segment
    // again like a transient failure (RetriedGet::setCheck).
    using Check = std::function<Outcome(int index, const QString &cacheFile)>;

    // Uses the time-out, the minimum speed and the number of connections of
    // `settings`; `limit`, when given, outlives the queue.
    SegmentQueue(Network *network, const Settings &settings, const RetryRule &rule,
                 RateLimit *limit = nullptr);
    ~SegmentQueue() override;

    // Segments present are handed to `saved` first, in order; then the
    // others are asked for. When a segment fails for good, or `saved`
    // refuses one, no further segment is taken up and the requests in flight
    // are aborted. `finished` is emitted once, later, from the event loop.
    // `http2Url`, when given, answered over HTTP/2 just before: segments
    // from its server start as that many streams at once.
    void start(const QList<Segment> &segments, const Saved &saved, const QUrl &http2Url = {});

    // For the segments asked for from the next start on.
    void setCheck(const Check &check) { check_ = check; }
    void setRetryRule(const RetryRule &rule) { rule_ = rule; }

    // Ends a running queue at once: every request in flight is aborted, and
    // `finished` follows, cancelled. Nothing when no queue runs.
    void cancel();

signals:
    // `completed` of `count` segments are saved; `bytes` of the lesson have
    // arrived, counting every request in flight.
    void progress(int completed, int count, qint64 bytes);
    void finished(const Outcome &outcome);

private:
    struct Slot;
    void addSlots(int count);
    void widen();
    void takeUp(Slot &slot);
    void fetched(Slot &slot, const RetriedGet::Result &result);
    void received(Slot &slot, qint64 written);
    void report();
    void finish(const Outcome &outcome);
    void reset();

    Network *network_;
    Settings settings_;
    RetryRule rule_;
    RateLimit *limit_;
    std::vector<std::unique_ptr<Slot>> slots_;
    QList<Segment> segments_;
    Saved saved_;
    Check check_;
    // The outcome, emitted from the event loop once the step that made it
    // has returned.
    QTimer finish_;
    Outcome outcome_;
    int next_ = 0;
    int completed_ = 0;
    qint64 savedBytes_ = 0;
    qint64 inFlightBytes_ = 0;
    bool ended_ = true; // no segment is taken up: not started, or decided
    bool widened_ = false;
};
