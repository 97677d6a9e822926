#pragma once

#include "net/httpget.h"

#include <QObject>
#include <QTimer>
#include <functional>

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
// "重新请求WHAT（第N次，共6次）：CAUSE". A time-out writes, as check_down
// counts, "Reloading for N time(s)" after each retry that times out (none
// after the first attempt's), or with `reloadLines` off the same cause line.
class RetriedGet : public QObject
{
    Q_OBJECT
public:
    // How it ended, with the attempt counter as check_down counts it: 1 when
    // the first attempt or the first retry succeeded, N when retry N did, 6
    // after all six attempts.
    struct Result {
        Outcome outcome; // of the last attempt
        int counter = 1;
        QUrl finalUrl;
        bool http2 = false; // the last answer came over HTTP/2
    };

    // `limit`, when given, is shared with other requests and outlives this one.
    RetriedGet(Network *network, int timeoutMs, const MinimumSpeed &speed = {},
               const RetryRule &rule = {}, RateLimit *limit = nullptr);

    void setRule(const RetryRule &rule) { rule_ = rule; }
    // For the requests started from now on.
    void setOptions(const HttpGet::Options &options) { http_.setOptions(options); }
    // `segment`: the number of the segment asked for in its lesson, 0 for
    // another request.
    void setWhat(const QString &what, bool reloadLines, int segment = 0)
    {
        what_ = what;
        reloadLines_ = reloadLines;
        segment_ = segment;
    }

    // Asked after each attempt that wrote its body whole, on the closed
    // device: a failure that may be retried counts as a transient failure of
    // that attempt, one that may not ends the request. None by default.
    void setCheck(std::function<Outcome()> check) { check_ = std::move(check); }

    // `finished` is emitted once, later, from the event loop.
    void start(const QUrl &url, QIODevice *sink, qint64 maxBytes = -1);
    // Ends the request at once; `finished` follows, cancelled. Nothing when
    // no request runs.
    void cancel();
    bool overHttp2() const { return http_.overHttp2(); }

signals:
    // The bytes the running attempt has written so far.
    void progress(qint64 written);
    void finished(const RetriedGet::Result &result);

private:
    void halt();
    void attempt();
    void attempted(const HttpGet::Result &result);
    void finish(const Outcome &outcome);

    HttpGet http_;
    RetryRule rule_;
    QString what_ = QStringLiteral("request");
    bool reloadLines_ = true;
    int segment_ = 0;
    QTimer pause_;
    // The report, emitted from the event loop once the step that made it has returned.
    QTimer report_;
    Result result_;
    QUrl url_;
    QUrl finalUrl_;
    bool http2_ = false;
    QIODevice *sink_ = nullptr;
    qint64 maxBytes_ = -1;
    int attempt_ = 0;
    int transientRetries_ = 0;
    std::function<Outcome()> check_;
};
