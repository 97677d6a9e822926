#pragma once

#include "support/outcome.h"

#include <QMutex>
#include <QVector>
#include <QWaitCondition>
#include <atomic>

// Segments that arrive in any order on one thread and are taken in playlist
// order on another, which waits for each.
class SegmentArrivals
{
public:
    explicit SegmentArrivals(int count);

    // The cache file of segment `index` (from 0) is complete.
    void segmentIn(int index);
    // Waits until segment `index` and every one before it are in; cancelled,
    // at once, when the wait is called off.
    Outcome waitFor(int index);

    // Calls off every wait, now and later.
    void cancel();
    // Set once cancelled; for work that looks at it between its own steps.
    const std::atomic<bool> *stopFlag() const { return &stop_; }
    bool cancelled() const { return stop_; }

private:
    QMutex mutex_;
    QWaitCondition changed_;
    QVector<bool> in_;
    int ready_ = 0; // segments in, counted from the first without a gap
    std::atomic<bool> stop_{false};
};
