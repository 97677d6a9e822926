#include "support/planprogress.h"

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
    segment_ = segments_ = 0;
    bytes_ = sampleBytes_ = speed_ = 0;
    sampleMs_ = nowMs;
}

void PlanProgress::segment(int completed, int segments, qint64 bytes, qint64 nowMs)
{
    segment_ = completed;
    segments_ = segments;
    bytes_ = bytes;
    if (nowMs - sampleMs_ >= speedWindowMs) {
        speed_ = (bytes - sampleBytes_) * 1000 / (nowMs - sampleMs_);
        sampleMs_ = nowMs;
        sampleBytes_ = bytes;
    }
}

void PlanProgress::lessonDone(Result result)
{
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
    return text;
}

int PlanProgress::percent() const
{
    const double lesson = segments_ > 0 ? double(segment_) / segments_ : 0;
    if (total_ <= 0)
        return int(lesson * 100);
    const int done = fetched_ + skipped_ + failed_;
    return qBound(0, int((done + (done < lesson_ ? lesson : 0)) * 100 / total_), 100);
}

qint64 PlanProgress::timeLeftMs() const
{
    if (segment_ <= 0 || speed_ <= 0 || segments_ <= 0)
        return -1;
    return (segments_ - segment_) * (bytes_ / segment_) * 1000 / speed_;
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
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 B").arg(bytes);
}

bool PlanProgress::showSegmentNow(qint64 nowMs, qint64 lastShownMs, int completed, int segments)
{
    constexpr qint64 intervalMs = 200;
    return nowMs - lastShownMs >= intervalMs || (segments > 0 && completed == segments);
}
