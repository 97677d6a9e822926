#include "net/retriedget.h"

#include "net/queuedcall.h"
#include "net/waitfor.h"
#include "support/console.h"

#include <QFileDevice>
#include <optional>

int RetryRule::pauseMs(int retry, int retryAfterMs) const
{
    const int grown = firstPauseMs << std::clamp(retry - 1, 0, 10);
    return std::max(grown, std::min(retryAfterMs, maxRetryAfterMs));
}

RetriedGet::RetriedGet(QNetworkAccessManager *network, int timeoutMs, const MinimumSpeed &speed,
                       const RetryRule &rule)
    : http_(network, timeoutMs, speed), rule_(rule)
{
    pause_.setSingleShot(true);
    // A coarse timer may end a pause early, and Retry-After is a least wait.
    pause_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pause_, &QTimer::timeout, &context_, [this] { attempt(); });
}

void RetriedGet::start(const QUrl &url, QIODevice *sink, qint64 maxBytes,
                       HttpGet::BytesWritten progress, Finished finished)
{
    ++generation_;
    pause_.stop();
    url_ = finalUrl_ = url;
    sink_ = sink;
    maxBytes_ = maxBytes;
    progress_ = std::move(progress);
    finished_ = std::move(finished);
    attempt_ = 0;
    transientRetries_ = 0;
    attempt();
}

RetriedGet::Result RetriedGet::run(const QUrl &url, QIODevice *sink, qint64 maxBytes,
                                   const HttpGet::BytesWritten &progress)
{
    const std::optional<Result> result = waitFor<Result>(
        [&](const Finished &finished) { start(url, sink, maxBytes, progress, finished); });
    if (result)
        return *result;
    ++generation_;
    pause_.stop();
    http_.cancel();
    if (sink_->isOpen())
        sink_->close();
    return {std::max(1, attempt_ - 1), HttpGet::Outcome::Cancelled, QStringLiteral("cancelled"),
            finalUrl_};
}

void RetriedGet::cancel()
{
    if (pause_.isActive()) {
        pause_.stop();
        finish(HttpGet::Outcome::Cancelled, QStringLiteral("cancelled"));
    } else {
        http_.cancel(); // its report ends this one
    }
}

void RetriedGet::attempt()
{
    ++attempt_;
    if (!sink_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const auto *file = qobject_cast<const QFileDevice *>(sink_);
        return finish(HttpGet::Outcome::Failed,
                      QStringLiteral("cannot write %1: %2")
                          .arg(file ? file->fileName() : QString(), sink_->errorString()));
    }
    const int generation = generation_;
    http_.start(url_, sink_, maxBytes_, progress_,
                [this, generation](const HttpGet::Result &result) {
                    if (generation == generation_)
                        attempted(result);
                });
}

void RetriedGet::attempted(const HttpGet::Result &result)
{
    finalUrl_ = result.finalUrl;
    // close() forgets why a write failed, so the rest is written out first.
    auto *file = qobject_cast<QFileDevice *>(sink_);
    const bool flushed = !file || file->flush();
    const QString why = sink_->errorString();
    sink_->close();
    if (result.outcome == HttpGet::Outcome::Ok && file &&
        (!flushed || file->error() != QFileDevice::NoError))
        return finish(HttpGet::Outcome::Failed,
                      QStringLiteral("cannot write %1: %2")
                          .arg(file->fileName(), flushed ? file->errorString() : why));
    const bool timedOut = result.outcome == HttpGet::Outcome::TimedOut;
    if (timedOut && reloadLines_ && attempt_ >= 2)
        consoleLine(
            QString::fromLatin1(attempt_ == 2 ? "Reloading for %1 time" : "Reloading for %1 times")
                .arg(attempt_ - 1));
    const bool again = timedOut || (result.outcome == HttpGet::Outcome::Failed && result.transient);
    if (!again || attempt_ >= RetryRule::attempts)
        return finish(result.outcome, result.error);
    if (!timedOut || !reloadLines_)
        consoleLine(QStringLiteral("Retrying %1 (attempt %2 of %3): %4")
                        .arg(what_)
                        .arg(attempt_ + 1)
                        .arg(RetryRule::attempts)
                        .arg(result.error));
    if (timedOut)
        return attempt();
    pause_.start(rule_.pauseMs(++transientRetries_, result.retryAfterMs));
}

// Reported from the event loop, never from inside start() or cancel().
void RetriedGet::finish(HttpGet::Outcome outcome, const QString &error)
{
    const bool exhausted = outcome != HttpGet::Outcome::Ok && attempt_ >= RetryRule::attempts;
    const Result result{exhausted ? RetryRule::attempts : std::max(1, attempt_ - 1), outcome, error,
                        finalUrl_};
    callLaterUnlessStale(&context_, generation_, [this, result] {
        const Finished finished = std::move(finished_);
        finished_ = nullptr;
        if (finished)
            finished(result);
    });
}
