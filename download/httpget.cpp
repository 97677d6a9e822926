#include "download/httpget.h"

#include "support/bodydecoder.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace
{
// Qt's own limit for redirects it follows itself.
constexpr int maxRedirects = 50;
// How much of a body the client holds before it stops reading the socket.
constexpr qint64 readBufferBytes = 256 * 1024;
} // namespace

HttpGet::HttpGet(QNetworkAccessManager *network, int timeoutMs, const MinimumSpeed &speed)
    : network_(network), timeoutMs_(timeoutMs), speed_(speed)
{
}

bool HttpGet::fetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void HttpGet::cancel()
{
    cancelled_ = true;
    if (running_)
        running_->abort();
}

HttpGet::Result HttpGet::run(const QUrl &url, QIODevice *sink, qint64 maxBytes,
                             const BytesWritten &progress)
{
    cancelled_ = false;
    Result result;
    result.finalUrl = url;
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        if (!fetchable(result.finalUrl)) {
            result.error = QStringLiteral("not an http(s) address: ") + result.finalUrl.toString();
            return result;
        }
        QUrl redirect;
        const Result answered = once(result.finalUrl, sink, maxBytes, progress, &redirect);
        if (redirect.isEmpty())
            return answered;
        result.finalUrl = result.finalUrl.resolved(redirect);
    }
    result.error = QStringLiteral("too many redirects: ") + url.toString();
    return result;
}

// One request and its one response. Redirects are followed by the caller, so
// that the headers read here always belong to the body that was written.
HttpGet::Result HttpGet::once(const QUrl &url, QIODevice *sink, qint64 maxBytes,
                              const BytesWritten &progress, QUrl *redirect)
{
    Result result;
    result.finalUrl = url;
    if (cancelled_) {
        result.outcome = Outcome::Cancelled;
        result.error = QStringLiteral("cancelled");
        return result;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs_);
    // Playlists and segments go out with the client's default headers only:
    // no cookie that an earlier answer set.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Asking for the body as it is also keeps the client from unpacking one
    // itself: what a server packs anyway is unpacked here, under the cap.
    request.setRawHeader("Accept-Encoding", "identity");
    std::unique_ptr<QNetworkReply> reply(network_->get(request));
    reply->setReadBufferSize(readBufferBytes);
    running_ = reply.get();
    const SlowTransferGuard slow(reply.get(), speed_, timeoutMs_);

    QEventLoop loop;
    BodyDecoder body(sink, maxBytes);
    qint64 received = 0; // bytes as they came off the wire
    bool headRead = false;
    QString failure; // set by us, for a failure the reply does not know of
    auto fail = [&](const QString &why) {
        if (failure.isEmpty())
            failure = why;
        reply->abort();
    };
    // An error page or a redirect's body is not the body that was asked
    // for: the reply ends before any of it is read.
    auto readHead = [&] {
        if (headRead)
            return;
        headRead = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (status >= 300 && status <= 399 && !target.isEmpty()) {
            *redirect = target;
            reply->abort();
        } else if (status < 200 || status > 299) {
            // Aborted from the event loop rather than from inside the
            // client's own signal, which would report the error twice.
            failure = QStringLiteral("HTTP status %1").arg(status);
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        } else if (!body.setEncoding(reply->rawHeader("Content-Encoding"))) {
            fail(body.error());
        }
    };
    auto readBody = [&] {
        readHead();
        while (failure.isEmpty() && redirect->isEmpty() && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(readBufferBytes);
            received += piece.size();
            if (!body.feed(piece))
                return fail(body.error());
            if (progress)
                progress(body.written());
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), readHead);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), readBody);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    running_ = nullptr;

    if (!reply->isFinished()) {
        // The loop was ended from outside: the application is quitting.
        reply->abort();
        cancelled_ = true;
    }
    if (cancelled_) {
        result.outcome = Outcome::Cancelled;
        result.error = QStringLiteral("cancelled");
        return result;
    }
    if (!redirect->isEmpty())
        return result;
    if (!failure.isEmpty()) {
        result.error = failure;
        return result;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError) {
        // The transfer time-out aborts the reply the same way a cancel does.
        result.outcome = Outcome::TimedOut;
        result.error = slow.tripped() ? QStringLiteral("slower than the minimum speed")
                                      : QStringLiteral("timed out");
        return result;
    }
    if (error != QNetworkReply::NoError) {
        result.error = reply->errorString();
        return result;
    }
    readBody();
    if (!failure.isEmpty() || !redirect->isEmpty() || !body.finish()) {
        result.error = failure.isEmpty() ? body.error() : failure;
        return result;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 declared = length.isValid() ? length.toLongLong() : -1;
    if (declared >= 0 && received != declared) {
        result.error = QStringLiteral("body of %1 bytes, %2 announced").arg(received).arg(declared);
        return result;
    }
    result.outcome = Outcome::Ok;
    return result;
}
