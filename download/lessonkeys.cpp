/*
 * Queues the distinct key addresses that the missing encrypted pieces need and fetches them one at
 * a time through a single request and buffer. start() fills the queue, next() requests its head,
 * and fetched() stores the key and calls next() until the queue is empty. Success, failure and
 * cancel all leave through finish().
 */
#include "download/lessonkeys.h"

#include "download/lessoncache.h"

namespace
{
constexpr int aesKeyBytes = 16;
} // namespace

LessonKeys::LessonKeys(Network *network, int timeoutMs, const MinimumSpeed &speed, RateLimit *limit)
    : get_(network, timeoutMs, speed, RetryRule(), limit)
{
    get_.setWhat(QStringLiteral("密钥"), false);
    connect(&get_, &RetriedGet::finished, this, &LessonKeys::fetched);
    report_.setSingleShot(true);
    report_.setInterval(0);
    connect(&report_, &QTimer::timeout, this, [this] { emit finished(outcome_); });
}

void LessonKeys::start(const QList<LessonPiece> &pieces, const LessonCache &cache)
{
    // A report still pending from the previous run would otherwise go out as this one's.
    report_.stop();
    wanted_.clear();
    for (int k = 0; k < pieces.size(); ++k) {
        const LessonPiece &piece = pieces.at(k);
        // Three missing pieces under one new address queue it once.
        if (piece.key.aes128 && !cache.complete(k) && !keys_.contains(piece.key.url) &&
            !wanted_.contains(piece.key.url))
            wanted_.append(piece.key.url);
    }
    running_ = true;
    next();
}

void LessonKeys::cancel()
{
    // A cancel after finish() but before the timer fires still replaces the pending outcome.
    if (running_ || report_.isActive())
        finish(Outcome::cancellation());
}

void LessonKeys::next()
{
    if (wanted_.isEmpty())
        return finish(Outcome::success());
    key_.setData(QByteArray());
    get_.start(wanted_.first(), &key_, aesKeyBytes);
}

void LessonKeys::fetched(const RetriedGet::Result &result)
{
    if (result.outcome.cancelled())
        return; // this fetch ended it
    const QByteArray key = key_.data();
    // A reply that succeeded with 15 bytes fails the run too.
    if (!result.outcome.ok() || key.size() != aesKeyBytes)
        return finish(Outcome::failure(
            QStringLiteral("无法获取密钥：") +
            (result.outcome.ok()
                 ? QStringLiteral("密钥有%1字节，应为%2字节").arg(key.size()).arg(aesKeyBytes)
                 : result.outcome.cause)));
    keys_.insert(wanted_.takeFirst(), key);
    next();
}

void LessonKeys::finish(const Outcome &outcome)
{
    running_ = false;
    get_.cancel();
    outcome_ = outcome;
    report_.start();
}
