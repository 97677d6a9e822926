#pragma once

#include "download/videosink.h"
#include "mux/mp4remux.h"
#include "mux/segmentjoin.h"

#include <atomic>
#include <functional>
#include <memory>

class Worker;

// The segments joined as they are, byte for byte in playlist order, into a
// ".ts" file, or a ".mp4" one when they are fMP4 (a fragmented MP4 file).
// The join runs at finish(), in a worker thread, once every segment is in:
// until then the segments stay whole in their cache files, so a lesson
// stopped earlier keeps them all for its next attempt. Each segment leaves
// the disk as soon as it is joined, so a lesson needs room for one copy.
class TsSink : public VideoSink
{
public:
    // Segment `index` is in the video; its cache file is no longer needed.
    // Called from the worker thread.
    using Used = std::function<void(int index)>;

    // `stem`: the video's path without its extension; `tag`: of its
    // temporary file (see VideoFile::open).
    TsSink(const QList<TsSegment> &segments, const QString &stem, const QString &tag, Used used);
    ~TsSink() override;

    bool open() override;
    bool segmentIn(int) override { return true; }
    bool finish() override;
    void abandon() override { stop_ = true; }
    QString error() const override { return stop_ ? QString() : join_.error(); }
    QString path() const override { return path_; }

private:
    bool join();
    void nameAfterContent();

    const QList<TsSegment> segments_;
    const QString stem_;
    QString path_;
    SegmentJoin join_;
    Used used_;
    std::atomic<bool> stop_{false};
    bool joined_ = false; // set by the worker, read once it has finished
    std::unique_ptr<Worker> worker_;
};
