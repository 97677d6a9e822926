#pragma once

#include "download/segmentarrivals.h"
#include "download/videosink.h"
#include "mux/tssegment.h"
#include "mux/videofile.h"
#include "mux/videotags.h"

#include <QList>
#include <memory>

class Worker;

// The lesson as an MP4 file, remuxed in a worker thread while the segments
// arrive. When it cannot be one but the segments hold audio or video, a line
// says why and they are joined as they are into a ".ts" file instead, so the
// lesson is not lost; their cache files stay until then. Segments with no
// audio or video packets at all make no video. A write that fails (a full
// disk) is no reason to change containers: it fails the video, in plain
// words for a full disk.
class Mp4Sink : public VideoSink
{
public:
    // `stem`: the video's path without its extension; `tag`: of its
    // temporary file (see VideoFile::open); `tags`: what the MP4 file says
    // of itself (a ".ts" file made instead carries none).
    Mp4Sink(const QList<TsSegment> &segments, const QString &stem, const QString &tag,
            const VideoTags &tags = {});
    ~Mp4Sink() override;

    Outcome open() override;
    Outcome segmentIn(int index) override;
    void finish() override;
    QString path() const override { return path_; }
    bool madeOfJunk() const override { return noMedia_; }

private:
    void stopWork() override;
    void work();
    Outcome joinAsTs();
    qint64 lessonBytes() const;
    void made();

    const QList<TsSegment> segments_;
    const QString stem_;
    const QString tag_;
    const VideoTags tags_;
    SegmentArrivals arrivals_;
    VideoFile mp4_;
    std::unique_ptr<Worker> worker_; // uses the members above, so goes first
    // Set by the worker, read once it has finished.
    QString notMp4_; // why the video is not an MP4 file
    bool noMedia_ = false;
    QString path_;
    Outcome joined_; // of the join into a ".ts" file, when it came to that
};
