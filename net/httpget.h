#pragma once

#include "net/slowtransfer.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class BodyDecoder;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

// One GET over http or https. The body goes to a device as it arrives, so
// nothing of it is held here. Redirects are followed as long as they stay on
// http or https. An answer other than 2xx or a redirect fails as soon as its
// head is in, its body unread. A request runs either to its end inside a
// local event loop while the rest of the program's events go on (run), or
// alongside others in the caller's event loop (start).
class HttpGet
{
public:
    enum class Outcome {
        Ok,
        TimedOut,  // silent longer than the time-out, or slower than the minimum speed
        Failed,    // anything else that went wrong; `error` says what
        Cancelled, // cancel(), or the event loop was told to quit
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString error;
        QUrl finalUrl; // the address the body came from, after redirects
        // A failure that asking again may well mend: connection refused or
        // reset, a body cut short, HTTP 408, 429 or 5xx.
        bool transient = false;
        int retryAfterMs = -1; // the server's Retry-After, when it sent one
    };
    // Called after each piece of body written, with the bytes written so far.
    using BytesWritten = std::function<void(qint64)>;
    using Finished = std::function<void(const Result &)>;

    HttpGet(QNetworkAccessManager *network, int timeoutMs, const MinimumSpeed &speed = {});
    // A request still running is aborted without a report.
    ~HttpGet();
    HttpGet(const HttpGet &) = delete;
    HttpGet &operator=(const HttpGet &) = delete;

    // Writes the body of `url` into `sink`, unpacked when the server packed
    // it although asked not to. A body longer than `maxBytes` (when not
    // negative; counted after unpacking) fails the request at once.
    Result run(const QUrl &url, QIODevice *sink, qint64 maxBytes = -1,
               const BytesWritten &progress = {});

    // The same without waiting: `finished` is called once, later, from the
    // event loop (never from inside start() or cancel()).
    void start(const QUrl &url, QIODevice *sink, qint64 maxBytes, BytesWritten progress,
               Finished finished);

    // Ends a running request at once; it reports Cancelled.
    void cancel();

    static bool fetchable(const QUrl &url);

private:
    void request();
    void readHead();
    void received();
    void answered();
    void report(const Result &result);
    void drop();
    void abandon();

    QNetworkAccessManager *network_;
    int timeoutMs_;
    MinimumSpeed speed_;
    // Receives the reply's signals and the queued reports, which die with it.
    QObject context_;
    QNetworkReply *reply_ = nullptr;
    std::unique_ptr<SlowTransferGuard> slow_;
    std::unique_ptr<BodyDecoder> body_;
    QIODevice *sink_ = nullptr;
    qint64 maxBytes_ = -1;
    BytesWritten progress_;
    Finished finished_;
    QUrl asked_;
    QUrl url_;
    int hops_ = 0;
    int generation_ = 0;  // a report of an abandoned request is not delivered
    qint64 received_ = 0; // bytes as they came off the wire
    bool headRead_ = false;
    QUrl redirect_;
    QString failure_; // set by us, for a failure the reply does not know of
    bool transientFailure_ = false;
    int retryAfterMs_ = -1;
    bool cancelled_ = false;
};
