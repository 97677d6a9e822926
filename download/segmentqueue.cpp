#include "download/segmentqueue.h"

#include "download/segmentfetch.h"
#include "support/console.h"

#include "net/localwait.h"

#include <QFile>
#include <QFileInfo>

// One request at a time: a segment and its cache file.
struct SegmentQueue::Slot {
    Slot(QNetworkAccessManager *network, const Settings &settings, const RetryRule &rule)
        : get(network, settings.timeoutMs, settings.minimumSpeed, rule)
    {
    }
    QFile file;
    RetriedGet get;
    int index = -1;
    qint64 bytes = 0; // of the running attempt
};

SegmentQueue::SegmentQueue(QNetworkAccessManager *network, const Settings &settings,
                           const RetryRule &rule)
    : network_(network), settings_(settings), rule_(rule)
{
}

SegmentQueue::~SegmentQueue() = default;

SegmentQueue::Outcome SegmentQueue::run(const QList<Segment> &segments, const Saved &saved)
{
    segments_ = segments;
    saved_ = saved;
    next_ = completed_ = 0;
    savedBytes_ = inFlightBytes_ = 0;
    failed_ = cancelled_ = false;
    int missing = 0;
    for (int k = 0; k < segments_.size() && !failed_; ++k) {
        if (!segments_.at(k).present) {
            ++missing;
            continue;
        }
        ++completed_;
        savedBytes_ += QFileInfo(segments_.at(k).cacheFile).size();
        failed_ = !saved_(k, segments_.at(k).cacheFile);
    }
    report();
    if (failed_)
        return Outcome::Failed;
    const int width = std::clamp(missing, 0, std::max(1, settings_.connections));
    for (int i = 0; i < width; ++i) {
        slots_.push_back(std::make_unique<Slot>(network_, settings_, rule_));
        Slot &slot = *slots_.back();
        QObject::connect(&slot.get, &RetriedGet::progress, &slot.get,
                         [this, &slot](qint64 written) { received(slot, written); });
        QObject::connect(
            &slot.get, &RetriedGet::finished, &slot.get,
            [this, &slot](const RetriedGet::Result &result) { finished(slot, result); });
    }
    for (const std::unique_ptr<Slot> &slot : slots_)
        takeUp(*slot);

    LocalWait wait(LocalWait::Input::Passes);
    wait_ = &wait;
    // Every report comes from the event loop, so none has come yet.
    if (completed_ < segments_.size() && !failed_ && !cancelled_)
        wait.exec();
    wait_ = nullptr;
    // The loop ended without an outcome: the application is quitting.
    if (!failed_ && completed_ < segments_.size())
        cancelled_ = true;
    // Requests still in flight are aborted with their slots.
    slots_.clear();
    if (cancelled_)
        return Outcome::Cancelled;
    return failed_ ? Outcome::Failed : Outcome::Done;
}

void SegmentQueue::cancel()
{
    cancelled_ = true;
    stop();
}

void SegmentQueue::stop()
{
    if (wait_)
        wait_->end();
}

void SegmentQueue::takeUp(Slot &slot)
{
    slot.index = -1;
    while (next_ < segments_.size() && segments_.at(next_).present)
        ++next_;
    if (next_ >= segments_.size() || failed_ || cancelled_)
        return;
    slot.index = next_++;
    slot.bytes = 0;
    consoleLine(QStringLiteral("正在下载第%1个分段").arg(slot.index + 1));
    const Segment &segment = segments_.at(slot.index);
    slot.file.setFileName(segment.cacheFile);
    slot.get.setWhat(QStringLiteral("第%1个分段").arg(slot.index + 1), true, slot.index + 1);
    HttpGet::Options options;
    if (!segment.range.whole()) {
        options.rangeOffset = segment.range.offset;
        options.rangeLength = segment.range.length;
    }
    slot.get.setOptions(options);
    slot.get.start(segment.url, &slot.file, segment.maxBytes);
}

void SegmentQueue::received(Slot &slot, qint64 written)
{
    inFlightBytes_ += written - slot.bytes;
    slot.bytes = written;
    report();
}

void SegmentQueue::finished(Slot &slot, const RetriedGet::Result &result)
{
    inFlightBytes_ -= slot.bytes;
    if (!result.saved()) {
        if (result.outcome == HttpGet::Outcome::Failed)
            consoleLine(QStringLiteral("分段获取出错：") + segments_.at(slot.index).url.toString() +
                            QStringLiteral("：") + result.error,
                        ConsoleKind::Problem);
        failed_ = true;
        return stop();
    }
    ++completed_;
    savedBytes_ += slot.bytes;
    if (!saved_(slot.index, segments_.at(slot.index).cacheFile)) {
        failed_ = true;
        return stop();
    }
    report();
    if (completed_ == segments_.size())
        return stop();
    takeUp(slot);
}

void SegmentQueue::report()
{
    if (progress_)
        progress_(completed_, segments_.size(), savedBytes_ + inFlightBytes_);
}
