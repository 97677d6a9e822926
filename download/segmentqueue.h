#pragma once

#include "download/segmentfetch.h"
#include "hls/hlsplaylist.h"
#include "net/retriedget.h"
#include "support/settings.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class LocalWait;

// The segments of one lesson fetched into their cache files, up to N at a
// time on one network manager, waited for while user input passes (see
// LocalWait). Segments are taken up in playlist order, each
// with the line "正在下载第k个分段", and each keeps its own six attempts. With
// N = 1 the requests go out one after the other, as a plain loop would send
// them.
class SegmentQueue
{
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
    enum class Outcome { Done, Failed, Cancelled };
    // Segment `index` (from 0) is saved in its cache file. False gives the
    // lesson up (the callee has said why).
    using Saved = std::function<bool(int index, const QString &cacheFile)>;
    // `completed` of `count` segments are saved; `bytes` of the lesson have
    // arrived, counting every request in flight.
    using Progress = std::function<void(int completed, int count, qint64 bytes)>;

    // Uses the time-out, the minimum speed and the number of connections of
    // `settings`.
    SegmentQueue(QNetworkAccessManager *network, const Settings &settings, const RetryRule &rule);
    ~SegmentQueue();

    void setProgress(Progress progress) { progress_ = std::move(progress); }

    // Segments present are handed to `saved` first, in order; then the
    // others are asked for. When a segment fails for good, or `saved`
    // refuses one, no further
    // segment is taken up and the requests in flight are aborted.
    Outcome run(const QList<Segment> &segments, const Saved &saved);

    // Ends a running queue promptly: every request in flight is aborted.
    void cancel();

private:
    struct Slot;
    void takeUp(Slot &slot);
    void finished(Slot &slot, const RetriedGet::Result &result);
    void received(Slot &slot, qint64 written);
    void report();
    void stop();

    QNetworkAccessManager *network_;
    Settings settings_;
    RetryRule rule_;
    Progress progress_;
    std::vector<std::unique_ptr<Slot>> slots_;
    QList<Segment> segments_;
    Saved saved_;
    LocalWait *wait_ = nullptr;
    int next_ = 0;
    int completed_ = 0;
    qint64 savedBytes_ = 0;
    qint64 inFlightBytes_ = 0;
    bool failed_ = false;
    bool cancelled_ = false;
};
