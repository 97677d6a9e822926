#pragma once

#include "support/settings.h"

#include <QObject>
#include <QTimer>

class QNetworkReply;

// Watches one reply: when fewer bytes than the minimum speed asks for came
// in during a window, the reply is aborted, the way the inactivity time-out
// aborts it, and tripped() tells so.
class SlowTransferGuard : public QObject
{
public:
    SlowTransferGuard(QNetworkReply *reply, const MinimumSpeed &rule, int timeoutMs);

    bool tripped() const { return tripped_; }

private:
    void check();

    QNetworkReply *reply_;
    qint64 leastPerWindow_;
    QTimer timer_;
    qint64 received_ = 0;
    qint64 receivedBefore_ = 0;
    bool tripped_ = false;
};
