#pragma once

#include "support/slowtransfer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

// One GET over http or https, run to its end inside a local event loop while
// the rest of the program's events go on. The body goes to a device as it
// arrives, so nothing of it is held here. Redirects are followed as long as
// they stay on http or https. An answer other than 2xx or a redirect fails
// as soon as its head is in, its body unread.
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
    };
    // Called after each piece of body written, with the bytes written so far.
    using BytesWritten = std::function<void(qint64)>;

    HttpGet(QNetworkAccessManager *network, int timeoutMs, const MinimumSpeed &speed = {});

    // Writes the body of `url` into `sink`, unpacked when the server packed
    // it although asked not to. A body longer than `maxBytes` (when not
    // negative; counted after unpacking) fails the request at once.
    Result run(const QUrl &url, QIODevice *sink, qint64 maxBytes = -1,
               const BytesWritten &progress = {});

    // Ends a running request at once; it reports Cancelled.
    void cancel();

    static bool fetchable(const QUrl &url);

private:
    Result once(const QUrl &url, QIODevice *sink, qint64 maxBytes, const BytesWritten &progress,
                QUrl *redirect);

    QNetworkAccessManager *network_;
    int timeoutMs_;
    MinimumSpeed speed_;
    QPointer<QNetworkReply> running_;
    bool cancelled_ = false;
};
