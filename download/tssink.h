#pragma once

#include "download/videosink.h"
#include "mux/segmentjoin.h"
#include "mux/tssegment.h"

#include <QList>

// The segments joined as they are, byte for byte in playlist order, into a
// ".ts" file, or a ".mp4" one when they are fMP4 (a fragmented MP4 file):
// each is appended as soon as every one before it is in, so that little is
// left to do when the last one arrives. The cache files stay until the
// lesson is recorded, so a lesson stopped on the way keeps them all for its
// next attempt.
class TsSink : public VideoSink
{
public:
    // `stem`: the video's path without its extension; `tag`: of its
    // temporary file (see VideoFile::open).
    TsSink(const QList<TsSegment> &segments, const QString &stem, const QString &tag);

    Outcome open() override;
    Outcome segmentIn(int index) override;
    void finish() override;
    QString path() const override { return path_; }

private:
    // The join runs inside segmentIn() and finish(): nothing is left running.
    void stopWork() override {}
    void nameAfterContent();

    const QList<TsSegment> segments_;
    const QString stem_;
    QString path_;
    SegmentJoin join_;
};
