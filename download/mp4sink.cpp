#include "download/mp4sink.h"

#include "mux/mp4remux.h"
#include "mux/segmentjoin.h"
#include "support/console.h"
#include "support/diskroom.h"
#include "support/fileentry.h"
#include "support/worker.h"

#include <QFileInfo>

Mp4Sink::Mp4Sink(const QList<TsSegment> &segments, const QString &stem, const QString &tag,
                 const VideoTags &tags)
    : segments_(segments), stem_(stem), tag_(tag), tags_(tags), arrivals_(segments.size())
{
}

Mp4Sink::~Mp4Sink()
{
    // The worker writes the members below it: it ends before they go.
    arrivals_.cancel();
    worker_.reset();
}

Outcome Mp4Sink::open()
{
    const Outcome opened = mp4_.open(stem_ + QStringLiteral(".mp4"), tag_);
    if (!opened.ok())
        return opened;
    worker_ = std::make_unique<Worker>([this] { work(); });
    return Outcome::success();
}

Outcome Mp4Sink::segmentIn(int index)
{
    arrivals_.segmentIn(index);
    return Outcome::success();
}

void Mp4Sink::stopWork()
{
    arrivals_.cancel();
}

void Mp4Sink::finish()
{
    consoleLine(QStringLiteral("视频写为MP4格式..."));
    if (worker_->isDone())
        made();
    else
        connect(worker_.get(), &Worker::finished, this, &Mp4Sink::made);
}

// Once the worker has finished: how the video came out.
void Mp4Sink::made()
{
    if (cancelled())
        return;
    if (noMedia_)
        return report(Outcome::failure(
            QStringLiteral("服务器发来的分段不是可播放的视频（%1）").arg(notMp4_)));
    if (!notMp4_.isEmpty())
        consoleLine(QStringLiteral("无法写为MP4，视频按TS格式保存：") + notMp4_,
                    ConsoleKind::Problem);
    report(joined_);
}

// In the worker thread: the remux, fed as the segments arrive; when it fails,
// the join.
void Mp4Sink::work()
{
    RemuxControl control;
    control.ready = [this](int index) { return arrivals_.waitFor(index); };
    control.stop = arrivals_.stopFlag();
    const RemuxResult remux = remuxToMp4(segments_, mp4_.device(), control, tags_);
    if (remux.outcome.cancelled() || arrivals_.cancelled())
        return;
    const QString mp4Path = stem_ + QStringLiteral(".mp4");
    // A remux that came through is proven before the video takes its name;
    // one that fails its proof may still make a transport stream that passes.
    Outcome proven;
    const VideoFile::Check proof = proofOf(VideoContainer::Mp4, segments_);
    const Outcome made = remux.outcome.ok() ? mp4_.commit(mp4Path,
                                                          [&](const QString &temporaryPath) {
                                                              proven = proof(temporaryPath);
                                                              return proven;
                                                          })
                                            : remux.outcome;
    if (made.ok()) {
        path_ = mp4Path;
        return;
    }
    if (made.cancelled()) {
        mp4_.discard();
        return;
    }
    // A write that failed (a full disk) would fail the join as well: the
    // container stays, and the pieces for the next attempt.
    // So is a remux that came through but could not be put in place.
    const QString writeFailure = mp4_.device().writeFailure();
    const bool diskFilled = mp4_.device().diskFull();
    mp4_.discard();
    if (diskFilled)
        joined_ = diskFull(mp4Path, lessonBytes());
    else if (!writeFailure.isEmpty())
        joined_ = cannotWrite(mp4Path, writeFailure);
    else if (remux.outcome.ok() && proven.ok())
        joined_ = made;
    if (!joined_.ok())
        return;
    notMp4_ = made.cause;
    noMedia_ = !remux.media;
    if (!noMedia_)
        joined_ = joinAsTs();
}

// What the segments hold, when every one is in: about what the video needs.
qint64 Mp4Sink::lessonBytes() const
{
    qint64 bytes = 0;
    for (const TsSegment &segment : segments_) {
        const QFileInfo file(segment.path);
        if (!file.isFile())
            return -1;
        bytes += file.size();
    }
    return bytes;
}

// The segments as they are, into a ".ts" file; cancelled once the sink is,
// even when every segment is in.
Outcome Mp4Sink::joinAsTs()
{
    const QString tsPath = stem_ + QStringLiteral(".ts");
    SegmentJoin join(tsPath, tag_);
    join.setStop(arrivals_.stopFlag());
    Outcome joined = join.open();
    for (int k = 0; joined.ok() && k < segments_.size(); ++k) {
        joined = arrivals_.waitFor(k);
        if (joined.ok())
            joined = join.add(k, segments_.at(k).path);
    }
    if (arrivals_.cancelled())
        return Outcome::cancellation();
    if (joined.ok())
        joined = join.commit(proofOf(VideoContainer::Ts, segments_));
    if (joined.ok())
        path_ = tsPath;
    return joined;
}
