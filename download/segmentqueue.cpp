#include "download/segmentqueue.h"

#include "support/console.h"
#include "support/diskroom.h"
#include "support/freshfile.h"

#include <QFileInfo>

// One request at a time: a segment and its cache file, made anew at each
// attempt so that a link planted at its name is never written through.
struct SegmentQueue::Slot {
    Slot(Network *network, const Settings &settings, const RetryRule &rule, RateLimit *limit)
        : get(network, settings.timeoutMs, settings.minimumSpeed, rule, limit)
    {
    }
    FreshFile file;
    RetriedGet get;
    int index = -1;
    qint64 bytes = 0; // of the running attempt
};

namespace
{
bool sameServer(const QUrl &a, const QUrl &b)
{
    const bool http = a.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    const int usual = http ? 80 : 443;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(usual) == b.port(usual);
}
} // namespace

SegmentQueue::SegmentQueue(Network *network, const Settings &settings, const RetryRule &rule,
                           RateLimit *limit)
    : network_(network), settings_(settings), rule_(rule), limit_(limit)
{
    finish_.setSingleShot(true);
    finish_.setInterval(0);
    connect(&finish_, &QTimer::timeout, this, [this] {
        // Requests still in flight are aborted with their slots.
        slots_.clear();
        emit finished(outcome_);
    });
}

SegmentQueue::~SegmentQueue() = default;

void SegmentQueue::start(const QList<Segment> &segments, const Saved &saved, const QUrl &http2Url)
{
    reset();
    slots_.clear();
    segments_ = segments;
    saved_ = saved;
    next_ = completed_ = 0;
    savedBytes_ = inFlightBytes_ = 0;
    ended_ = widened_ = false;
    int missing = 0;
    for (int k = 0; k < segments_.size() && !ended_; ++k) {
        if (!segments_.at(k).present) {
            if (missing++ == 0 && !http2Url.isEmpty())
                widened_ = sameServer(segments_.at(k).url, http2Url);
            continue;
        }
        ++completed_;
        savedBytes_ += QFileInfo(segments_.at(k).cacheFile).size();
        const Outcome handed = saved_(k, segments_.at(k).cacheFile);
        if (!handed.ok())
            finish(handed);
    }
    report();
    if (ended_)
        return;
    if (completed_ == segments_.size())
        return finish(Outcome::success());
    addSlots(std::clamp(missing, 0,
                        widened_ ? Settings::maxStreams : std::max(1, settings_.connections)));
}

// Slots are only added while the queue runs, each taking up a segment at once.
void SegmentQueue::addSlots(int count)
{
    for (int i = 0; i < count; ++i) {
        slots_.push_back(std::make_unique<Slot>(network_, settings_, rule_, limit_));
        Slot &slot = *slots_.back();
        connect(&slot.get, &RetriedGet::progress, this,
                [this, &slot](qint64 written) { received(slot, written); });
        connect(&slot.get, &RetriedGet::finished, this,
                [this, &slot](const RetriedGet::Result &result) { fetched(slot, result); });
        takeUp(slot);
    }
}

void SegmentQueue::cancel()
{
    if (!ended_ || finish_.isActive())
        finish(Outcome::cancellation());
}

// The slots stay until the next start, for a reset may come from inside one
// of their signals.
void SegmentQueue::reset()
{
    ended_ = true;
    finish_.stop();
    for (const std::unique_ptr<Slot> &slot : slots_)
        slot->get.cancel();
}

// No later request is taken up, and none in flight reports any more.
void SegmentQueue::finish(const Outcome &outcome)
{
    ended_ = true;
    outcome_ = outcome;
    for (const std::unique_ptr<Slot> &slot : slots_)
        slot->get.cancel();
    finish_.start();
}

void SegmentQueue::takeUp(Slot &slot)
{
    slot.index = -1;
    while (next_ < segments_.size() && segments_.at(next_).present)
        ++next_;
    if (next_ >= segments_.size() || ended_)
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
    if (check_)
        slot.get.setCheck(
            [this, index = slot.index] { return check_(index, segments_.at(index).cacheFile); });
    slot.get.start(segment.url, &slot.file, segment.maxBytes);
}

void SegmentQueue::received(Slot &slot, qint64 written)
{
    inFlightBytes_ += written - slot.bytes;
    slot.bytes = written;
    report();
    if (!widened_ && slot.get.overHttp2())
        widen();
}

// Once, as soon as the first answer shows that the server takes requests as
// streams: the next round trip already carries all of them.
void SegmentQueue::widen()
{
    widened_ = true;
    int waiting = 0;
    for (int k = next_; k < segments_.size(); ++k)
        waiting += segments_.at(k).present ? 0 : 1;
    addSlots(std::min(waiting, Settings::maxStreams - int(slots_.size())));
}

void SegmentQueue::fetched(Slot &slot, const RetriedGet::Result &result)
{
    if (result.outcome.cancelled())
        return; // the queue ended it
    inFlightBytes_ -= slot.bytes;
    if (!result.outcome.ok()) {
        if (slot.file.diskFull())
            return finish(diskFull(segments_.at(slot.index).cacheFile));
        Outcome failed = result.outcome;
        failed.cause = QStringLiteral("分段获取出错：") + segments_.at(slot.index).url.toString() +
                       QStringLiteral("：") + failed.cause;
        return finish(failed);
    }
    ++completed_;
    savedBytes_ += slot.bytes;
    const Outcome handed = saved_(slot.index, segments_.at(slot.index).cacheFile);
    if (!handed.ok())
        return finish(handed);
    report();
    if (completed_ == segments_.size())
        return finish(Outcome::success());
    takeUp(slot);
    if (!widened_ && result.http2)
        widen(); // an empty answer gives no progress to see it by
}

void SegmentQueue::report()
{
    emit progress(completed_, segments_.size(), savedBytes_ + inFlightBytes_);
}
