#pragma once

#include "net/httpget.h"

#include <QObject>
#include <QTimer>

// When and how long to wait before asking again. Time-outs and transient
// failures share six attempts; a time-out is asked again at once, a transient
// failure after a pause that doubles each time, or after the server's
// Retry-After when that is longer (up to a cap).
struct RetryRule {
    static constexpr int attempts = 6;
    int firstPauseMs = 500;
    int maxRetryAfterMs = 30000;

    // The pause before the `retry`-th retry after a transient failure (from 1).
    int pauseMs(int retry, int retryAfterMs) const;
};

// One address fetched into a device, asked again on time-outs and transient
// failures. The device is opened afresh (truncated) for every attempt and
// closed after it.
//
// Console lines: a transient failure followed by another attempt writes
// "Retrying WHAT (attempt N of 6): CAUSE". A time-out writes, as check_down
// counts, "Reloading for N time(s)" after each retry that times out (none
// after the first attempt's), or with `reloadLines` off the same cause line.
class RetriedGet
{
public:
    // How it ended, with the attempt counter as check_down counts it: 1 when
    // the first attempt or the first retry succeeded, N when retry N did, 6
    // after all six attempts.
    struct Result {
        int counter = 1;
        HttpGet::Outcome outcome = HttpGet::Outcome::Failed;
        QString error;
        QUrl finalUrl;
        bool saved() const { return outcome == HttpGet::Outcome::Ok; }
    };
    using Finished = std::function<void(const Result &)>;

    RetriedGet(QNetworkAccessManager *network, int timeoutMs, const MinimumSpeed &speed = {},
               const RetryRule &rule = {});

    void setRule(const RetryRule &rule) { rule_ = rule; }
    void setWhat(const QString &what, bool reloadLines)
    {
        what_ = what;
        reloadLines_ = reloadLines;
    }

    // `finished` is called once, later, from the event loop.
    void start(const QUrl &url, QIODevice *sink, qint64 maxBytes, HttpGet::BytesWritten progress,
               Finished finished);
    // The same, run to its end inside a local event loop.
    Result run(const QUrl &url, QIODevice *sink, qint64 maxBytes = -1,
               const HttpGet::BytesWritten &progress = {});
    void cancel();

private:
    void attempt();
    void attempted(const HttpGet::Result &result);
    void finish(HttpGet::Outcome outcome, const QString &error);

    HttpGet http_;
    RetryRule rule_;
    QString what_ = QStringLiteral("request");
    bool reloadLines_ = true;
    QObject context_;
    QTimer pause_;
    QUrl url_;
    QUrl finalUrl_;
    QIODevice *sink_ = nullptr;
    qint64 maxBytes_ = -1;
    HttpGet::BytesWritten progress_;
    Finished finished_;
    int attempt_ = 0;
    int transientRetries_ = 0;
    int generation_ = 0;
};
