/*
 * Runs one fetch as a chain of attempts: attempt() opens the sink and starts http_, and
 * attempted() judges the answer, then ends the request, calls attempt() at once, or arms pause_,
 * whose timeout calls it. finish() and cancel() only store result_ and start report_, a zero timer
 * that emits finished from the event loop. sink_ is set while a request runs and cleared once its
 * result is stored, which is how cancel() tells a running request from an idle one.
 */
#include "net/retriedget.h"

#include "support/console.h"

#include <QFileDevice>

int RetryRule::pauseMs(int retry, int retryAfterMs) const
{
    // With the default 500 ms the pauses run 500, 1000, 2000, 4000 and 8000; the clamp bounds the
    // shift at 10. By default a Retry-After of 60000 counts as 30000, a cap that does not limit
    // the grown pause.
    const int grown = firstPauseMs << std::clamp(retry - 1, 0, 10);
    return std::max(grown, std::min(retryAfterMs, maxRetryAfterMs));
}

RetriedGet::RetriedGet(Network *network, int timeoutMs, const MinimumSpeed &speed,
                       const RetryRule &rule, RateLimit *limit)
    : http_(network, timeoutMs, speed, limit), rule_(rule)
{
    pause_.setSingleShot(true);
    // A coarse timer may end a pause early, and Retry-After is a least wait.
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &RetriedGet::attempt);
    report_.setSingleShot(true);
    report_.setInterval(0);
    connect(&report_, &QTimer::timeout, this, [this] {
        const Result result = result_; // a receiver may start another request
        emit finished(result);
    });
    connect(&http_, &HttpGet::finished, this, &RetriedGet::attempted);
    connect(&http_, &HttpGet::progress, this, &RetriedGet::progress);
}

void RetriedGet::start(const QUrl &url, QIODevice *sink, qint64 maxBytes)
{
    halt();
    // The result then carries an address even when the sink cannot be opened.
    url_ = finalUrl_ = url;
    http2_ = false;
    sink_ = sink;
    maxBytes_ = maxBytes;
    attempt_ = 0;
    transientRetries_ = 0;
    attempt();
}

void RetriedGet::cancel()
{
    // A result not yet reported can still be cancelled: halt() stops the pending report and the
    // cancelled result takes its place.
    if (!sink_ && !report_.isActive())
        return;
    halt();
    result_ = {Outcome::cancellation(), std::max(1, attempt_ - 1), finalUrl_, http2_};
    sink_ = nullptr;
    report_.start();
}

void RetriedGet::halt()
{
    pause_.stop();
    report_.stop();
    http_.cancel();
    if (sink_ && sink_->isOpen())
        sink_->close();
}

void RetriedGet::attempt()
{
    ++attempt_;
    if (!sink_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const auto *file = qobject_cast<const QFileDevice *>(sink_);
        return finish(
            Outcome::failure(QStringLiteral("无法写入 %1（系统：%2）")
                                 .arg(file ? file->fileName() : QString(), sink_->errorString())));
    }
    http_.start(url_, sink_, maxBytes_);
}

void RetriedGet::attempted(const HttpGet::Result &result)
{
    if (result.outcome.cancelled())
        return; // halt() asked for it
    finalUrl_ = result.finalUrl;
    http2_ = result.http2;
    // close() forgets why a write failed, so the rest is written out first.
    auto *file = qobject_cast<QFileDevice *>(sink_);
    const bool flushed = !file || file->flush();
    const QString why = sink_->errorString();
    sink_->close();
    // A write error counts only when the transfer itself succeeded, and it ends the request
    // without another attempt.
    if (result.outcome.ok() && file && (!flushed || file->error() != QFileDevice::NoError))
        return finish(
            Outcome::failure(QStringLiteral("无法写入 %1（系统：%2）")
                                 .arg(file->fileName(), flushed ? file->errorString() : why)));
    const Outcome outcome = result.outcome.ok() && check_ ? check_() : result.outcome;
    const bool timedOut = outcome.timedOut();
    const bool again = outcome.failed() && outcome.retry != Outcome::Retry::No;
    const bool retried = again && attempt_ < RetryRule::attempts;
    // One line at most per attempt; it carries the retry, if there is one,
    // even when the console has no words for it.
    ConsoleEvent line{ConsoleKind::Retry, QString(), QString(), {}};
    // A time-out of attempt 2 writes "Reloading for 1 time"; one of attempt 6 writes 5, though no
    // retry follows.
    if (timedOut && reloadLines_ && attempt_ >= 2)
        line.text =
            QString::fromLatin1(attempt_ == 2 ? "Reloading for %1 time" : "Reloading for %1 times")
                .arg(attempt_ - 1);
    else if (retried && (!timedOut || !reloadLines_))
        line.text = QStringLiteral("重新请求%1（第%2次，共%3次）：%4")
                        .arg(what_)
                        .arg(attempt_ + 1)
                        .arg(RetryRule::attempts)
                        .arg(outcome.cause);
    if (retried)
        line.retry = {what_, segment_, attempt_ + 1, RetryRule::attempts, outcome.cause};
    if (retried || !line.text.isEmpty())
        consoleLine(line);
    if (!retried)
        return finish(outcome);
    // Time-outs use up attempts but leave transientRetries_ alone, so they do not lengthen the
    // pause after a later transient failure.
    if (timedOut)
        return attempt();
    pause_.start(rule_.pauseMs(++transientRetries_, result.retryAfterMs));
}

// Reported from the event loop, never from inside start().
void RetriedGet::finish(const Outcome &outcome)
{
    const bool exhausted = !outcome.ok() && attempt_ >= RetryRule::attempts;
    // Success on attempt 1 or 2 gives 1 and on attempt 6 gives 5; only a failure of the sixth
    // gives 6.
    result_ = {outcome, exhausted ? RetryRule::attempts : std::max(1, attempt_ - 1), finalUrl_,
               http2_};
    sink_ = nullptr; // closed, and perhaps soon gone
    report_.start();
}
