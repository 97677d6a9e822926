#pragma once

#include "download/videosink.h"
#include "mux/mp4remux.h"

#include <QSaveFile>
#include <memory>

// The lesson as an MP4 file, remuxed in a worker thread while the segments
// arrive. When it cannot be one, a line says why and the segments are joined
// as they are instead, so the lesson is not lost; their cache files stay
// until then.
class Mp4Sink : public VideoSink
{
public:
    Mp4Sink(const QList<TsSegment> &segments, const QString &videoPath);
    ~Mp4Sink() override;

    bool open() override;
    bool segmentIn(int index) override;
    bool finish() override;
    void abandon() override;
    QString error() const override { return error_; }

private:
    bool remuxed();
    bool joinAll();

    const QList<TsSegment> segments_;
    const QString videoPath_;
    QSaveFile video_;
    std::unique_ptr<Mp4Remux> remux_; // writes into video_, so goes first
    bool abandoned_ = false;
    QString error_;
};
