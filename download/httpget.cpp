#include "download/httpget.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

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
    Result result;
    result.finalUrl = url;
    if (!fetchable(url)) {
        result.error = QStringLiteral("not an http(s) address: ") + url.toString();
        return result;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(timeoutMs_);
    std::unique_ptr<QNetworkReply> reply(network_->get(request));
    running_ = reply.get();
    cancelled_ = false;

    QEventLoop loop;
    qint64 written = 0;
    qint64 declared = -1;
    QString failure; // set by us, for a failure the reply does not know of
    auto fail = [&](const QString &why) {
        if (failure.isEmpty())
            failure = why;
        reply->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl &to) {
        if (!fetchable(to))
            return fail(QStringLiteral("redirect to a non-http(s) address: ") + to.toString());
        result.finalUrl = to;
        emit reply->redirectAllowed();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        declared = length.isValid() ? length.toLongLong() : -1;
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        // An error page is not the body that was asked for.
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
    if (status < 200 || status > 299) {
        result.error = QStringLiteral("HTTP status %1").arg(status);
        return result;
    }
    if (declared >= 0 && written != declared) {
        result.error = QStringLiteral("body of %1 bytes, %2 announced").arg(written).arg(declared);
        return result;
    }
    result.outcome = Outcome::Ok;
    return result;
}
