#include "download/tssink.h"

#include "download/workerwait.h"
#include "mux/segmentstream.h"
#include "support/worker.h"

#include <QFile>

TsSink::TsSink(const QList<TsSegment> &segments, const QString &stem, const QString &tag, Used used)
    : segments_(segments), stem_(stem), path_(stem + QStringLiteral(".ts")), join_(path_, tag),
      used_(std::move(used))
{
    join_.setStop(&stop_);
}

TsSink::~TsSink()
{
    // The worker uses the members above it: it ends before they go.
    stop_ = true;
    worker_.reset();
}

bool TsSink::open()
{
    return join_.open();
}

bool TsSink::finish()
{
    worker_ = std::make_unique<Worker>([this] { joined_ = join(); });
    if (!waitForWorker(*worker_)) { // the application is quitting
        stop_ = true;
        worker_.reset();
    }
    return !stop_ && joined_;
}

// In the worker thread.
bool TsSink::join()
{
    nameAfterContent();
    for (int k = 0; k < segments_.size(); ++k) {
        if (!join_.add(k, segments_.at(k).path))
            return false;
        used_(k);
    }
    return join_.commit();
}

// fMP4 segments, their initialization section first, joined make a
// fragmented MP4 file, named as one.
void TsSink::nameAfterContent()
{
    QFile first(segments_.at(0).path);
    if (!first.open(QIODevice::ReadOnly) ||
        SegmentStream::kindOf(first) != SegmentStream::Kind::Fmp4)
        return;
    path_ = stem_ + QStringLiteral(".mp4");
    join_.setPath(path_);
}
