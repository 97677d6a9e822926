/*
 * Counts the unbroken run of segments from the first under one mutex, waking waiters at each
 * arrival or cancel.
 */
#include "download/segmentarrivals.h"

SegmentArrivals::SegmentArrivals(int count) : in_(count, false) {}

void SegmentArrivals::segmentIn(int index)
{
    QMutexLocker lock(&mutex_);
    in_[index] = true;
    // With 0 and 2 in, ready_ is 1; when 1 arrives it goes to 3.
    while (ready_ < in_.size() && in_.at(ready_))
        ++ready_;
    changed_.wakeAll();
}

Outcome SegmentArrivals::waitFor(int index)
{
    QMutexLocker lock(&mutex_);
    while (!stop_ && ready_ <= index)
        changed_.wait(&mutex_);
    return stop_ ? Outcome::cancellation() : Outcome::success();
}

void SegmentArrivals::cancel()
{
    QMutexLocker lock(&mutex_);
    stop_ = true;
    changed_.wakeAll();
}
