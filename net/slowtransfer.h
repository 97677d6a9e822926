#pragma once

#include "support/settings.h"

#include <QObject>
#include <QTimer>

class QNetworkReply;

class RateLimit;

// Watches one reply: when fewer bytes than the minimum speed asks for came
// in during a window, the reply is aborted, the way the inactivity time-out
// aborts it, and tripped() tells so. Under a rate limit the least asked is
// also no more than an eighth of the reply's share of the limit at the time,
// so that replies held back by the limit are never taken for slow ones.
class SlowTransferGuard : public QObject
{
public:
    SlowTransferGuard(QNetworkReply *reply, const MinimumSpeed &rule, int timeoutMs,
                      const RateLimit *limit = nullptr);

    bool tripped() const { return tripped_; }

private:
    void check();

    QNetworkReply *reply_;
    const RateLimit *limit_;
    qint64 leastPerWindow_;
    int windowMs_;
    QTimer timer_;
    qint64 received_ = 0;
    qint64 receivedBefore_ = 0;
    bool tripped_ = false;
};
