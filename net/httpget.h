#pragma once

#include "net/slowtransfer.h"
#include "support/outcome.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>

class BodyDecoder;
class QIODevice;
class Network;
class QNetworkReply;
class RateLimit;

// One GET over http or https, alongside others in the event loop. The body
// goes to a device as it arrives, so nothing of it is held here; a body
// packed although asked not to is unpacked here, under the cap. Redirects are
// followed as long as they stay on http or https (and never lead from https
// to http), one request each, so that the head read always belongs to the
// body written. No cookie is sent or kept. An https request goes by HTTP/2
// where the server offers it, as a stream of the one connection to that
// server, and by HTTP/1.1 otherwise or under a rate limit; a certificate the client does not trust
// fails it for good, with the fault named.
// Bodies are read no faster than the rate limit given allows.
//
// `finished` is emitted once per start(), from the event loop (never from
// inside start()). A request that is cancelled reports Status::Cancelled; one
// started again or destroyed emits nothing more of the request it dropped.
class HttpGet : public QObject
{
    Q_OBJECT
public:
    struct Result {
        // A time-out (silent longer than the time-out, or slower than the
        // minimum speed) may be retried at once; a refused or reset
        // connection, a body cut short, HTTP 408, 429 or 5xx after a pause.
        Outcome outcome;
        QUrl finalUrl;          // the address the body came from, after redirects
        int retryAfterMs = -1;  // the server's Retry-After, when it sent one
        QByteArray contentType; // of the answer whose body was written
        int status = 0;         // the answer's HTTP status; 0 when none came
        bool http2 = false;     // the answer came as a stream of an HTTP/2 connection
    };
    struct Options {
        // Sent first, in this order.
        QList<QPair<QByteArray, QByteArray>> headers;
        // "identity" asks for the body as it is; any other value names what
        // may come packed. Set here, it also keeps the client from unpacking
        // a body itself.
        QByteArray acceptEncoding = "identity";
        // An answer other than 2xx or a redirect fails as soon as its head is
        // in, its body unread; with this set its body is read as the answer.
        bool errorPageIsAnswer = false;
        // With a length (not negative), only that many bytes from the offset
        // of the resource are wanted and asked for with a Range header. A 206
        // answer has to name exactly them; a 200 answer, the whole resource,
        // is cut down to them and ended once they are in.
        qint64 rangeOffset = 0;
        qint64 rangeLength = -1;
    };

    // `limit`, when given, is shared with other requests and outlives this one.
    HttpGet(Network *network, int timeoutMs, const MinimumSpeed &speed = {},
            RateLimit *limit = nullptr);
    ~HttpGet() override;

    // For the requests started from now on.
    void setOptions(const Options &options) { options_ = options; }

    // Writes the body of `url` into `sink`. A body longer than `maxBytes`
    // (when not negative; counted after unpacking) fails the request at once.
    void start(const QUrl &url, QIODevice *sink, qint64 maxBytes = -1);
    // Ends a running request at once; `finished` follows, cancelled. Nothing
    // when no request runs.
    void cancel();
    // Whether the running request's answer has come, its head at least, as a
    // stream of an HTTP/2 connection.
    bool overHttp2() const { return result_.http2; }

signals:
    // The bytes written so far, after each piece of body.
    void progress(qint64 written);
    void finished(const HttpGet::Result &result);

private:
    // Where the request stands. Every reply signal is looked at in the light
    // of it, so a signal that comes after the request was decided is ignored.
    enum class Phase {
        Idle,     // not started, cancelled, or reported
        Head,     // asked; no head read yet
        Body,     // the head was good; the body is read as it comes
        Draining, // the reply has ended; what it holds is read at the limit's pace
        Decided,  // the result (or the next hop) is known; the report follows
    };

    void request();
    void readHead();
    std::optional<QString> takeRange(int status);
    void received();
    void readBody();
    void answered();
    qint64 unread() const;
    Outcome transferOutcome();
    void fail(const Outcome &outcome, int retryAfterMs = -1);
    void decide(const Outcome &outcome);
    void reset();
    void drop();

    Network *network_;
    int timeoutMs_;
    MinimumSpeed speed_;
    RateLimit *limit_;
    Options options_;
    Phase phase_ = Phase::Idle;
    QNetworkReply *reply_ = nullptr;
    std::unique_ptr<SlowTransferGuard> slow_;
    QByteArray bodyHeld_; // the decoder's buffer, kept for the next request
    std::unique_ptr<BodyDecoder> body_;
    // The next step, taken once the reply's signal has returned: the request
    // to a redirect's target, or the report.
    QTimer next_;
    // The next read, once the rate limit allows it.
    QTimer held_;
    Result result_;
    QIODevice *sink_ = nullptr;
    qint64 maxBytes_ = -1;
    QUrl asked_;
    QUrl url_;
    int hops_ = 0;
    QList<QSslError> sslErrors_; // of the running request's connection
    bool http2Allowed_ = false;  // the running request may go as an HTTP/2 stream
    bool redirected_ = false;    // the decision is a request to url_
    bool sharing_ = false;       // counted among the rate limit's readers
};
