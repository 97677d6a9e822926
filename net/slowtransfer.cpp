/*
 * Compares, once per window, the bytes received since the last passed check with a minimum, and
 * aborts the reply when they fall short. Progress signals only store the running total; the
 * reply's first headers start the timer that calls check().
 */
#include "net/slowtransfer.h"

#include "net/ratelimit.h"

#include <QNetworkReply>
#include <algorithm>

SlowTransferGuard::SlowTransferGuard(QNetworkReply *reply, const MinimumSpeed &rule, int timeoutMs,
                                     const RateLimit *limit)
    : reply_(reply), limit_(limit), windowMs_(std::max(rule.windowMs, timeoutMs))
{
    leastPerWindow_ = rule.bytesPerSecond * windowMs_ / 1000;
    timer_.setInterval(windowMs_);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received) { received_ = received; });
    // The wait for the answer's head is the inactivity time-out's business.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (!timer_.isActive())
            timer_.start();
    });
}

void SlowTransferGuard::check()
{
    qint64 least = leastPerWindow_;
    // With a share of 800000 bytes per second and a 10000 ms window, least is at most 1000000
    // bytes.
    if (limit_ && limit_->rate() > 0)
        least = std::min(least, limit_->share() / 8 * windowMs_ / 1000);
    if (received_ - receivedBefore_ >= least) {
        receivedBefore_ = received_;
        return;
    }
    timer_.stop();
    // Set before abort(), which emits finished() before returning, so its receivers already see
    // tripped().
    tripped_ = true;
    reply_->abort();
}
