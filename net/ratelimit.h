#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <algorithm>

// The bytes per second that the transfers given it share (those of one plan
// or one lesson), as a token bucket that every read of a body draws from. A read the bucket cannot
// pay for waits; meanwhile the client's read buffer fills and it stops reading the socket, so the
// server is held back too.
class RateLimit
{
public:
    // Bytes per second; 0: no limit.
    explicit RateLimit(qint64 bytesPerSecond = 0) { setRate(bytesPerSecond); }

    // Bytes per second; 0: no limit.
    qint64 rate() const;
    void setRate(qint64 bytesPerSecond);

    // How many of `wanted` bytes may be read now, taken from the bucket; 0
    // means wait msUntilMore() first.
    qint64 take(qint64 wanted);
    int msUntilMore() const;

    // The transfers reading from the bucket now: each joins while its reply
    // is open and leaves when it ends.
    void join() { ++sharers_; }
    void leave() { --sharers_; }
    // Bytes per second each transfer can count on when all share alike.
    qint64 share() const { return rate_ / std::max(1, sharers_); }

private:
    void refill();
    // Reads smaller than this wait: a few dozen wake-ups a second at most.
    qint64 leastRead() const;

    qint64 rate_ = 0;
    int sharers_ = 0;
    double tokens_ = 0;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
};
