#include "download/httpget.h"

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
} // namespace

HttpGet::HttpGet(QNetworkAccessManager *network, int timeoutMs)
    : network_(network), timeoutMs_(timeoutMs)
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
    std::unique_ptr<QNetworkReply> reply(network_->get(request));
    running_ = reply.get();

    QEventLoop loop;
    qint64 written = 0;
    QString failure; // set by us, for a failure the reply does not know of
    auto fail = [&](const QString &why) {
        if (failure.isEmpty())
            failure = why;
        reply->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        // An error page or a redirect's body is not the body that was asked for.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299)
            return;
        while (failure.isEmpty() && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(1 << 20);
            if (maxBytes >= 0 && written + piece.size() > maxBytes)
                return fail(QStringLiteral("body larger than %1 bytes").arg(maxBytes));
            if (sink->write(piece) != piece.size())
                return fail(QStringLiteral("cannot write: ") + sink->errorString());
            written += piece.size();
            if (progress)
                progress(written);
        }
    });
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
    if (!failure.isEmpty()) {
        result.error = failure;
        return result;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError) {
        // The transfer time-out aborts the reply the same way a cancel does.
        result.outcome = Outcome::TimedOut;
        result.error = QStringLiteral("timed out");
        return result;
    }
    if (error != QNetworkReply::NoError) {
        result.error = reply->errorString();
        return result;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status >= 300 && status <= 399 && !target.isEmpty()) {
        *redirect = target;
        return result;
    }
    if (status < 200 || status > 299) {
        result.error = QStringLiteral("HTTP status %1").arg(status);
        return result;
    }
    // Qt drops the length when it unpacks a compressed body; then there is
    // nothing to compare with.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 declared = length.isValid() ? length.toLongLong() : -1;
    if (declared >= 0 && written != declared) {
        result.error = QStringLiteral("body of %1 bytes, %2 announced").arg(written).arg(declared);
        return result;
    }
    result.outcome = Outcome::Ok;
    return result;
}
