#include "download/mp4sink.h"

#include "mux/mp4remux.h"
#include "mux/segmentjoin.h"
#include "net/localwait.h"
#include "support/console.h"
#include "support/worker.h"

Mp4Sink::Mp4Sink(const QList<TsSegment> &segments, const QString &stem, const QString &tag)
    : segments_(segments), stem_(stem), tag_(tag), arrivals_(segments.size())
{
}

Mp4Sink::~Mp4Sink()
{
    // The worker writes the members below it: it ends before they go.
    arrivals_.stop();
    worker_.reset();
}

bool Mp4Sink::open()
{
    if (const Outcome opened = mp4_.open(stem_ + QStringLiteral(".mp4"), tag_); !opened.ok()) {
        error_ = opened.cause;
        return false;
    }
    worker_ = std::make_unique<Worker>([this] { work(); });
    return true;
}

bool Mp4Sink::segmentIn(int index)
{
    arrivals_.segmentIn(index);
    return true;
}

void Mp4Sink::abandon()
{
    abandoned_ = true;
    arrivals_.stop();
}

bool Mp4Sink::finish()
{
    consoleLine(QStringLiteral("视频写为MP4格式..."));
    waitForWorker();
    if (abandoned_)
        return false;
    if (noMedia_) {
        error_ = QStringLiteral("服务器发来的分段不是可播放的视频（%1）").arg(notMp4_);
        return false;
    }
    if (!notMp4_.isEmpty())
        consoleLine(QStringLiteral("无法写为MP4，视频按TS格式保存：") + notMp4_,
                    ConsoleKind::Problem);
    return error_.isEmpty();
}

// The rest of the program goes on meanwhile.
void Mp4Sink::waitForWorker()
{
    if (worker_->isDone())
        return;
    LocalWait wait(LocalWait::Input::Passes);
    const QMetaObject::Connection finished =
        QObject::connect(worker_.get(), &Worker::finished, [&wait] { wait.end(); });
    const bool waited = wait.exec();
    QObject::disconnect(finished);
    if (!waited) { // the application is quitting
        abandon();
        worker_.reset();
    }
}

// In the worker thread: the remux, fed as the segments arrive; when it fails,
// the join.
void Mp4Sink::work()
{
    RemuxControl control;
    control.ready = [this](int index) { return arrivals_.waitFor(index); };
    control.stop = arrivals_.stopFlag();
    const RemuxResult remux = remuxToMp4(segments_, mp4_.device(), control);
    if (remux.outcome.cancelled() || arrivals_.stopped())
        return;
    const QString mp4Path = stem_ + QStringLiteral(".mp4");
    const Outcome made = remux.outcome.ok() ? mp4_.commit(mp4Path) : remux.outcome;
    if (made.ok()) {
        path_ = mp4Path;
        return;
    }
    notMp4_ = made.cause;
    // Its room on the disk is free for the join.
    mp4_.discard();
    noMedia_ = !remux.media;
    if (noMedia_)
        return;
    if (const Outcome joined = joinAsTs(); joined.failed())
        error_ = joined.cause;
}

// The segments as they are, into a ".ts" file; cancelled once the sink is
// stopped, even when every segment is in.
Outcome Mp4Sink::joinAsTs()
{
    const QString tsPath = stem_ + QStringLiteral(".ts");
    SegmentJoin join(tsPath, tag_);
    join.setStop(arrivals_.stopFlag());
    Outcome joined = join.open();
    for (int k = 0; joined.ok() && k < segments_.size(); ++k)
        joined = arrivals_.waitFor(k) ? join.add(k, segments_.at(k).path) : Outcome::cancellation();
    if (arrivals_.stopped())
        return Outcome::cancellation();
    if (joined.ok())
        joined = join.commit();
    if (joined.ok())
        path_ = tsPath;
    return joined;
}
