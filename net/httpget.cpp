#include "net/httpget.h"

#include "net/queuedcall.h"
#include "net/waitfor.h"
#include "net/bodydecoder.h"

#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <optional>

namespace
{
// Qt's own limit for redirects it follows itself.
constexpr int maxRedirects = 50;
// How much of a body the client holds before it stops reading the socket.
constexpr qint64 readBufferBytes = 256 * 1024;

bool transientStatus(int status)
{
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

bool transientError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::ConnectionRefusedError ||
           error == QNetworkReply::RemoteHostClosedError;
}

// Retry-After in seconds or as an HTTP date; -1 when there is none to read.
int retryAfterMs(const QNetworkReply *reply)
{
    const QByteArray value = reply->rawHeader("Retry-After").trimmed();
    if (value.isEmpty())
        return -1;
    bool number = false;
    const qint64 seconds = value.toLongLong(&number);
    qint64 ms = -1;
    if (number) {
        ms = seconds >= 0 ? std::min<qint64>(seconds, 24 * 3600) * 1000 : -1;
    } else {
        QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(value),
                                                 QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
        when.setTimeSpec(Qt::UTC);
        if (when.isValid())
            ms = std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(when), 0,
                                    24 * 3600 * 1000);
    }
    return static_cast<int>(ms);
}
} // namespace

HttpGet::HttpGet(QNetworkAccessManager *network, int timeoutMs, const MinimumSpeed &speed)
    : network_(network), timeoutMs_(timeoutMs), speed_(speed)
{
}

HttpGet::~HttpGet()
{
    abandon();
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
    if (reply_ && !reply_->isFinished())
        reply_->abort(); // answered() reports it
}

HttpGet::Result HttpGet::run(const QUrl &url, QIODevice *sink, qint64 maxBytes,
                             const BytesWritten &progress)
{
    const std::optional<Result> result = waitFor<Result>(
        [&](const Finished &finished) { start(url, sink, maxBytes, progress, finished); });
    if (result)
        return *result;
    abandon();
    cancelled_ = true;
    Result cancelled;
    cancelled.outcome = Outcome::Cancelled;
    cancelled.error = QStringLiteral("cancelled");
    cancelled.finalUrl = url_;
    return cancelled;
}

void HttpGet::start(const QUrl &url, QIODevice *sink, qint64 maxBytes, BytesWritten progress,
                    Finished finished)
{
    abandon();
    sink_ = sink;
    maxBytes_ = maxBytes;
    progress_ = std::move(progress);
    finished_ = std::move(finished);
    asked_ = url_ = url;
    hops_ = 0;
    cancelled_ = false;
    request();
}

// One request and its one response. Redirects are followed here, one request
// each, so that the headers read always belong to the body that was written.
void HttpGet::request()
{
    received_ = 0;
    headRead_ = false;
    redirect_.clear();
    failure_.clear();
    transientFailure_ = false;
    retryAfterMs_ = -1;
    Result result;
    result.finalUrl = url_;
    if (cancelled_) {
        result.outcome = Outcome::Cancelled;
        result.error = QStringLiteral("cancelled");
        return report(result);
    }
    if (!fetchable(url_)) {
        result.error = QStringLiteral("not an http(s) address: ") + url_.toString();
        return report(result);
    }
    QNetworkRequest request(url_);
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
    body_ = std::make_unique<BodyDecoder>(sink_, maxBytes_);
    reply_ = network_->get(request);
    reply_->setReadBufferSize(readBufferBytes);
    slow_ = std::make_unique<SlowTransferGuard>(reply_, speed_, timeoutMs_);
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, &context_, [this] { readHead(); });
    QObject::connect(reply_, &QNetworkReply::readyRead, &context_, [this] { received(); });
    QObject::connect(reply_, &QNetworkReply::finished, &context_, [this] { answered(); });
}

// An error page or a redirect's body is not the body that was asked for: the
// reply ends before any of it is read.
void HttpGet::readHead()
{
    if (headRead_)
        return;
    headRead_ = true;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status >= 300 && status <= 399 && !target.isEmpty()) {
        redirect_ = target;
        reply_->abort();
    } else if (status < 200 || status > 299) {
        failure_ = QStringLiteral("HTTP status %1").arg(status);
        transientFailure_ = transientStatus(status);
        if (transientFailure_)
            retryAfterMs_ = retryAfterMs(reply_);
        // Aborted from the event loop rather than from inside the client's
        // own signal, which would report the error twice.
        QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
    } else if (!body_->setEncoding(reply_->rawHeader("Content-Encoding"))) {
        failure_ = body_->error();
        reply_->abort();
    }
}

void HttpGet::received()
{
    readHead();
    while (failure_.isEmpty() && redirect_.isEmpty() && !cancelled_ &&
           reply_->bytesAvailable() > 0) {
        const QByteArray piece = reply_->read(readBufferBytes);
        received_ += piece.size();
        if (!body_->feed(piece)) {
            failure_ = body_->error();
            return reply_->abort();
        }
        if (progress_)
            progress_(body_->written());
    }
}

void HttpGet::answered()
{
    Result result;
    result.finalUrl = url_;
    if (cancelled_) {
        result.outcome = Outcome::Cancelled;
        result.error = QStringLiteral("cancelled");
        return report(result);
    }
    if (!redirect_.isEmpty()) {
        if (++hops_ > maxRedirects) {
            result.error = QStringLiteral("too many redirects: ") + asked_.toString();
            return report(result);
        }
        url_ = url_.resolved(redirect_);
        // The next request starts once this reply's signal has returned.
        callLaterUnlessStale(&context_, generation_, [this] {
            drop();
            request();
        });
        return;
    }
    if (!failure_.isEmpty()) {
        result.error = failure_;
        result.transient = transientFailure_;
        result.retryAfterMs = retryAfterMs_;
        return report(result);
    }
    const QNetworkReply::NetworkError error = reply_->error();
    if (error == QNetworkReply::OperationCanceledError) {
        // The transfer time-out aborts the reply the same way a cancel does.
        result.outcome = Outcome::TimedOut;
        result.error = slow_->tripped() ? QStringLiteral("slower than the minimum speed")
                                        : QStringLiteral("timed out");
        return report(result);
    }
    if (error != QNetworkReply::NoError) {
        result.error = reply_->errorString();
        result.transient = transientError(error);
        return report(result);
    }
    received();
    if (!failure_.isEmpty() || !body_->finish()) {
        result.error = failure_.isEmpty() ? body_->error() : failure_;
        return report(result);
    }
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    const qint64 declared = length.isValid() ? length.toLongLong() : -1;
    if (declared >= 0 && received_ != declared) {
        result.error =
            QStringLiteral("body of %1 bytes, %2 announced").arg(received_).arg(declared);
        result.transient = received_ < declared;
        return report(result);
    }
    result.outcome = Outcome::Ok;
    report(result);
}

void HttpGet::report(const Result &result)
{
    callLaterUnlessStale(&context_, generation_, [this, result] {
        drop();
        const Finished finished = std::move(finished_);
        finished_ = nullptr;
        if (finished)
            finished(result);
    });
}

void HttpGet::drop()
{
    if (!reply_)
        return;
    slow_.reset();
    QObject::disconnect(reply_, nullptr, &context_, nullptr);
    if (!reply_->isFinished())
        reply_->abort();
    delete reply_;
    reply_ = nullptr;
    body_.reset();
}

void HttpGet::abandon()
{
    ++generation_;
    finished_ = nullptr;
    drop();
}
