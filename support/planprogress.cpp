/*
 * Keeps the counters of a running plan and derives speed, time left, percentage and the user's
 * texts from them. start() wipes everything, nextLesson() wipes the lesson's figures, segment()
 * feeds them and lessonDone() moves the lesson into a tally. No clock is read here: the times
 * passed in must all come from the same millisecond clock.
 */
#include "support/planprogress.h"

#include <algorithm>

namespace
{
// Speed is measured over at least this long, so one quick segment does not
// make the figure jump.
constexpr qint64 speedWindowMs = 1000;
} // namespace

void PlanProgress::start(int lessons, qint64 nowMs)
{
    *this = PlanProgress();
    total_ = lessons;
    sampleMs_ = nowMs;
}

void PlanProgress::nextLesson(qint64 nowMs)
{
    ++lesson_;
    inLesson_ = true;
    segment_ = segments_ = 0;
    bytes_ = expected_ = sampleBytes_ = speed_ = 0;
    sampleMs_ = nowMs;
}

void PlanProgress::segment(int completed, int segments, qint64 bytes, qint64 nowMs)
{
    // Taken when a segment comes in, not from the bytes arriving since:
    // those would raise the average, and the time left with it.
    if (completed > segment_ && segments > 0) {
        // With 2 of 10 segments in and 5 MB seen this gives 25 MB; 12 MB at 4 of 10 would give 30
        // MB, so 25 MB stays.
        const qint64 estimate = bytes * segments / completed;
        expected_ = expected_ > 0 ? std::min(expected_, estimate) : estimate;
    }
    segment_ = completed;
    segments_ = segments;
    bytes_ = bytes;
    if (nowMs - sampleMs_ >= speedWindowMs) {
        // 3,000,000 bytes in 1500 ms give 2,000,000 a second. The divisor is at least
        // speedWindowMs, so never zero.
        speed_ = (bytes - sampleBytes_) * 1000 / (nowMs - sampleMs_);
        sampleMs_ = nowMs;
        sampleBytes_ = bytes;
    }
}

void PlanProgress::lessonDone(Result result)
{
    // Ends lessonShare()'s part, or percent() would count the lesson both there and in its tally.
    inLesson_ = false;
    switch (result) {
    case Result::Fetched:
        ++fetched_;
        break;
    case Result::Skipped:
        ++skipped_;
        break;
    case Result::Failed:
        ++failed_;
        break;
    case Result::Planned:
        ++planned_;
        break;
    }
}

QString PlanProgress::text() const
{
    QString text = total_ > 0 ? QStringLiteral("第%1/%2课").arg(lesson_).arg(total_)
                              : QStringLiteral("第%1课").arg(lesson_);
    if (segments_ > 0)
        text += QStringLiteral("  分段%1/%2").arg(segment_).arg(segments_);
    text += QStringLiteral("  %1").arg(byteSize(bytes_));
    if (speed_ > 0)
        text += QStringLiteral("  %1/s").arg(byteSize(speed_));
    const qint64 left = timeLeftMs();
    if (left >= 0)
        text += QStringLiteral("  还剩约") + durationText(left);
    return text;
}

qint64 PlanProgress::timeLeftMs() const
{
    if (segment_ <= 0 || segments_ <= 0 || speed_ <= 0)
        return -1;
    // Comes before the size test: once all segments are in, the bytes have reached the estimate,
    // and that test would answer "unknown".
    if (segment_ >= segments_)
        return 0;
    if (bytes_ >= expected_)
        return -1;
    return (expected_ - bytes_) * 1000 / speed_;
}

double PlanProgress::lessonShare() const
{
    if (!inLesson_ || segments_ <= 0)
        return 0;
    if (segment_ >= segments_)
        return 1;
    // Short of whole while a segment is still to come.
    return expected_ > 0 ? std::min(double(bytes_) / expected_, 0.99) : 0;
}

int PlanProgress::percent() const
{
    if (total_ <= 0)
        return -1;
    // Of 4 lessons, one fetched and half of the second in make 1.5 * 100 / 4 = 37.5, shown as 37.
    const double done = fetched_ + skipped_ + failed_ + lessonShare();
    return std::clamp(int(done * 100 / total_), 0, 100);
}

QString PlanProgress::summary() const
{
    return QStringLiteral("下载结束：完成%1课，跳过%2课，失败%3课")
        .arg(fetched_)
        .arg(skipped_)
        .arg(failed_);
}

QString byteSize(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
    // Whole kilobytes, cut off: 1048575 bytes read "1023 KB".
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 B").arg(bytes);
}

QString durationText(qint64 ms)
{
    // Rounded up, so 1 ms still reads as one second and 0 appears only when nothing is left.
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds >= 3600)
        return QStringLiteral("%1小时%2分")
            .arg(seconds / 3600)
            .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'));
    if (seconds >= 60)
        return QStringLiteral("%1分%2秒")
            .arg(seconds / 60)
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1秒").arg(seconds);
}

QString titleWithPercent(const QString &title, int percent)
{
    // The title goes in last, so a "%1" inside it is not taken for a place to fill.
    return percent < 0 ? title : QStringLiteral("%1% - %2").arg(percent).arg(title);
}

bool PlanProgress::showSegmentNow(qint64 nowMs, qint64 lastShownMs, int completed, int segments)
{
    constexpr qint64 intervalMs = 200;
    return nowMs - lastShownMs >= intervalMs || (segments > 0 && completed == segments);
}
