#pragma once

#include "download/videosink.h"
#include "mux/mp4remux.h"
#include "mux/segmentjoin.h"

#include <functional>

// The segments joined as they are, byte for byte in playlist order, into a
// ".ts" file: each is appended as soon as every one before it is in.
class TsSink : public VideoSink
{
public:
    // Segment `index` is in the video; its cache file is no longer needed.
    using Used = std::function<void(int index)>;

    // `stem`: the video's path without its extension.
    TsSink(const QList<TsSegment> &segments, const QString &stem, Used used);

    bool open() override;
    bool segmentIn(int index) override;
    bool finish() override;
    void abandon() override {}
    QString error() const override { return join_.error(); }
    QString path() const override { return path_; }

private:
    const QList<TsSegment> segments_;
    const QString path_;
    SegmentJoin join_;
    Used used_;
    int usedUpTo_ = 0;
};
