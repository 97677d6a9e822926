#pragma once

#include "net/slowtransfer.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>

class BodyDecoder;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

// One GET over http or https, alongside others in the event loop. The body
// goes to a device as it arrives, so nothing of it is held here; a body
// packed although asked not to is unpacked here, under the cap. Redirects are
// followed as long as they stay on http or https, one request each, so that
// the head read always belongs to the body written. No cookie is sent or kept.
// Bodies are read no faster than the process's rate limit allows.
//
// `finished` is emitted once per start(), from the event loop (never from
// inside start()). A request that is cancelled, started again or destroyed
// emits nothing more.
class HttpGet : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Ok,
        TimedOut,  // silent longer than the time-out, or slower than the minimum speed
        Failed,    // anything else that went wrong; `error` says what
        Cancelled, // the wait for it was ended: a cancel, or the application quitting
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString error;
        QUrl finalUrl; // the address the body came from, after redirects
        // A failure that asking again may well mend: connection refused or
        // reset, a body cut short, HTTP 408, 429 or 5xx.
        bool transient = false;
        int retryAfterMs = -1;  // the server's Retry-After, when it sent one
        QByteArray contentType; // of the answer whose body was written
        int status = 0;         // the answer's HTTP status; 0 when none came
        // How the transfer failed on the network, for a reason in words.
        QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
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

    HttpGet(QNetworkAccessManager *network, int timeoutMs, const MinimumSpeed &speed = {});
    ~HttpGet() override;

    // For the requests started from now on.
    void setOptions(const Options &options) { options_ = options; }

    // Writes the body of `url` into `sink`. A body longer than `maxBytes`
    // (when not negative; counted after unpacking) fails the request at once.
    void start(const QUrl &url, QIODevice *sink, qint64 maxBytes = -1);
    // Ends a running request at once, without a report.
    void cancel();

signals:
    // The bytes written so far, after each piece of body.
    void progress(qint64 written);
    void finished(const HttpGet::Result &result);

private:
    void request();
    void readHead();
    void received();
    void readBody();
    void answered();
    void finishWhenRead();
    qint64 unread() const;
    bool takeRange(int status);
    Result transferResult();
    void report(const Result &result);
    void drop();

    QNetworkAccessManager *network_;
    int timeoutMs_;
    MinimumSpeed speed_;
    Options options_;
    QNetworkReply *reply_ = nullptr;
    std::unique_ptr<SlowTransferGuard> slow_;
    QByteArray bodyHeld_; // the decoder's buffer, kept for the next request
    std::unique_ptr<BodyDecoder> body_;
    // The next step, taken once the reply's signal has returned: the request
    // to a redirect's target, or the report.
    QTimer next_;
    // The next read, once the rate limit allows it.
    QTimer held_;
    // The reply has ended and what it still holds is being read at the rate
    // limit's pace; the report follows.
    bool draining_ = false;
    Result result_;
    QIODevice *sink_ = nullptr;
    qint64 maxBytes_ = -1;
    QUrl asked_;
    QUrl url_;
    int hops_ = 0;
    bool headRead_ = false;
    QUrl redirect_;
    QString failure_; // set by us, for a failure the reply does not know of
    bool transientFailure_ = false;
    bool rangeIn_ = false; // the bytes asked for are in; the rest of a whole body is not read
    int retryAfterMs_ = -1;
};
