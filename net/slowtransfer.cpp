#include "net/slowtransfer.h"

#include <QNetworkReply>
#include <algorithm>

SlowTransferGuard::SlowTransferGuard(QNetworkReply *reply, const MinimumSpeed &rule, int timeoutMs)
    : reply_(reply)
{
    const int windowMs = std::max(rule.windowMs, timeoutMs);
    leastPerWindow_ = rule.bytesPerSecond * windowMs / 1000;
    timer_.setInterval(windowMs);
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
    if (received_ - receivedBefore_ >= leastPerWindow_) {
        receivedBefore_ = received_;
        return;
    }
    timer_.stop();
    tripped_ = true;
    reply_->abort();
}
