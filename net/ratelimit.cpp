#include "net/ratelimit.h"

#include <algorithm>
#include <cmath>

namespace
{
// What the bucket holds at most: an eighth of a second's worth, so a pause
// in reading is not made up for by a burst.
constexpr int bucketParts = 8;
constexpr int readsPerSecond = 50;
} // namespace

qint64 RateLimit::rate() const
{
    return rate_;
}

void RateLimit::setRate(qint64 bytesPerSecond)
{
    rate_ = bytesPerSecond;
    tokens_ = 0;
    clock_.start();
    lastNs_ = 0;
}

void RateLimit::refill()
{
    const qint64 now = clock_.nsecsElapsed();
    const double capacity = double(rate_) / bucketParts;
    tokens_ = std::min(capacity, tokens_ + double(now - lastNs_) * double(rate_) / 1e9);
    lastNs_ = now;
}

qint64 RateLimit::leastRead() const
{
    return std::max<qint64>(1, rate_ / readsPerSecond);
}

qint64 RateLimit::take(qint64 wanted)
{
    if (rate_ <= 0)
        return wanted;
    refill();
    const qint64 allowed = std::min(wanted, qint64(tokens_));
    if (allowed < std::min(wanted, leastRead()))
        return 0;
    tokens_ -= double(allowed);
    return allowed;
}

int RateLimit::msUntilMore() const
{
    if (rate_ <= 0)
        return 0;
    const double missing = double(leastRead()) - tokens_;
    return std::max(1, int(std::ceil(missing * 1000 / double(rate_))));
}
