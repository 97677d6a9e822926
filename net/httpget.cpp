#include "net/httpget.h"

#include "net/bodydecoder.h"
#include "net/network.h"
#include "net/ratelimit.h"

#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>

namespace
{
// Qt's own limit for redirects it follows itself.
constexpr int maxRedirects = 50;
// How much of a body the client holds before it stops reading the socket.
constexpr qint64 readBufferBytes = 256 * 1024;

bool fetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool https(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool transientStatus(int status)
{
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// A failure of the transfer in words: the usual ones in ours, any other in
// Qt's, set off as the system's.
QString networkReason(QNetworkReply::NetworkError error, const QString &system)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到主机");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("服务器提前关闭了连接");
    default:
        return QStringLiteral("网络错误（系统：%1）").arg(system);
    }
}

// A certificate's fault in words: what the user may do about it differs
// (wait for the server's owner, check the address, trust a private CA).
QString certificateFault(QSslError::SslError error)
{
    switch (error) {
    case QSslError::CertificateExpired:
        return QStringLiteral("服务器证书已过期");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("服务器证书尚未生效");
    case QSslError::SelfSignedCertificate:
        return QStringLiteral("服务器证书是自签名的");
    case QSslError::HostNameMismatch:
        return QStringLiteral("服务器证书与主机名不符");
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateRejected:
        return QStringLiteral("服务器证书的签发者不受信任");
    default:
        return QStringLiteral("服务器证书无效");
    }
}

// Every fault of a certificate named once, the system's words after them.
QString certificateReason(const QList<QSslError> &errors)
{
    QStringList faults;
    QStringList system;
    for (const QSslError &error : errors) {
        const QString fault = certificateFault(error.error());
        if (!faults.contains(fault))
            faults << fault;
        if (!system.contains(error.errorString()))
            system << error.errorString();
    }
    return faults.join(QStringLiteral("；")) + QStringLiteral("（系统：") +
           system.join(QStringLiteral("；")) + QStringLiteral("）");
}

// What ends one request but not the next: a refused or reset connection and,
// where the request may have been a stream of an HTTP/2 connection, a stream
// the server reset or left behind when it went away, which Qt reports by the
// reset's code (a protocol failure, a server error, ...).
bool transientError(QNetworkReply::NetworkError error, bool http2)
{
    return error == QNetworkReply::ConnectionRefusedError ||
           error == QNetworkReply::RemoteHostClosedError ||
           (http2 && (error == QNetworkReply::ProtocolFailure ||
                      error == QNetworkReply::ProtocolUnknownError ||
                      error == QNetworkReply::ContentReSendError ||
                      error == QNetworkReply::InternalServerError ||
                      error == QNetworkReply::ServiceUnavailableError ||
                      error == QNetworkReply::UnknownServerError ||
                      error == QNetworkReply::UnknownNetworkError));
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
        const QDateTime read = QLocale::c().toDateTime(
            QString::fromLatin1(value), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
        const QDateTime when(read.date(), read.time(), QTimeZone("UTC"));
        if (when.isValid())
            ms = std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(when), 0,
                                    24 * 3600 * 1000);
    }
    return static_cast<int>(ms);
}
} // namespace

HttpGet::HttpGet(Network *network, int timeoutMs, const MinimumSpeed &speed, RateLimit *limit)
    : network_(network), timeoutMs_(timeoutMs), speed_(speed), limit_(limit)
{
    next_.setSingleShot(true);
    next_.setInterval(0);
    connect(&next_, &QTimer::timeout, this, [this] {
        drop();
        if (redirected_)
            return request();
        phase_ = Phase::Idle;
        const Result result = result_; // a receiver may start another request
        emit finished(result);
    });
    held_.setSingleShot(true);
    connect(&held_, &QTimer::timeout, this, &HttpGet::readBody);
}

HttpGet::~HttpGet()
{
    drop();
}

void HttpGet::cancel()
{
    if (phase_ == Phase::Idle)
        return;
    reset();
    result_ = Result();
    result_.outcome = Outcome::cancellation();
    result_.finalUrl = url_;
    redirected_ = false;
    phase_ = Phase::Decided;
    next_.start();
}

// The running request goes, and nothing of it is reported.
void HttpGet::reset()
{
    phase_ = Phase::Idle;
    next_.stop();
    held_.stop();
    drop();
}

void HttpGet::start(const QUrl &url, QIODevice *sink, qint64 maxBytes)
{
    reset();
    sink_ = sink;
    maxBytes_ = maxBytes;
    asked_ = url_ = url;
    hops_ = 0;
    request();
}

// One request and its one response.
void HttpGet::request()
{
    phase_ = Phase::Head;
    redirected_ = false;
    result_ = Result();
    if (!fetchable(url_))
        return fail(Outcome::failure(QStringLiteral("not an http(s) address: ") + url_.toString()));
    QNetworkRequest request(url_);
    for (const auto &header : options_.headers)
        request.setRawHeader(header.first, header.second);
    request.setRawHeader("Accept-Encoding", options_.acceptEncoding);
    if (options_.rangeLength >= 0)
        request.setRawHeader(
            "Range", "bytes=" + QByteArray::number(options_.rangeOffset) + '-' +
                         QByteArray::number(options_.rangeOffset + options_.rangeLength - 1));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(timeoutMs_);
    // Over plain http Qt would ask to upgrade to HTTP/2 in a header of its own.
    // Under a rate limit HTTP/1.1 it is: a reply read slowly there stops the
    // client reading its socket, which holds the server back, whereas Qt's
    // HTTP/2 client grants the server more of a stream as soon as data
    // arrives, read or not, so a held-back stream would pile up in memory.
    http2Allowed_ = https(url_) && !(limit_ && limit_->rate() > 0);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, http2Allowed_);
    sslErrors_.clear();
    body_ = std::make_unique<BodyDecoder>(sink_, maxBytes_, bodyHeld_);
    reply_ = network_->get(request);
    const qint64 limit = limit_ ? limit_->rate() : 0;
    // A quarter second of the limit waits in a reply at most, so a
    // connection held back still gets data well within the time-out.
    reply_->setReadBufferSize(limit > 0 ? std::clamp<qint64>(limit / 4, 1024, readBufferBytes)
                                        : readBufferBytes);
    if (limit_) {
        limit_->join();
        sharing_ = true;
    }
    slow_ = std::make_unique<SlowTransferGuard>(reply_, speed_, timeoutMs_, limit_);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &HttpGet::readHead);
    connect(reply_, &QNetworkReply::readyRead, this, &HttpGet::received);
    connect(reply_, &QNetworkReply::finished, this, &HttpGet::answered);
    // Not ignored: the handshake fails, and the reply ends with these as the cause.
    connect(reply_, &QNetworkReply::sslErrors, this,
            [this](const QList<QSslError> &errors) { sslErrors_ += errors; });
}

// A redirect's body is not the body that was asked for, nor, unless it is
// read as the answer, an error page's: the request is decided before any of
// it is read.
void HttpGet::readHead()
{
    if (phase_ != Phase::Head)
        return;
    phase_ = Phase::Body;
    result_.http2 = reply_->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status >= 300 && status <= 399 && !target.isEmpty()) {
        if (++hops_ > maxRedirects)
            return fail(
                Outcome::failure(QStringLiteral("too many redirects: ") + asked_.toString()));
        const QUrl next = url_.resolved(target);
        // What was asked for over a verified connection is not taken over an open one.
        if (https(url_) && !https(next))
            return fail(Outcome::failure(QStringLiteral("拒绝从 https 重定向到不加密的地址：") +
                                         next.toString()));
        url_ = next;
        redirected_ = true;
        phase_ = Phase::Decided;
        return next_.start();
    }
    if ((status < 200 || status > 299) && !options_.errorPageIsAnswer) {
        const bool transient = transientStatus(status);
        return fail(Outcome::failure(QStringLiteral("HTTP状态%1").arg(status),
                                     transient ? Outcome::Retry::Later : Outcome::Retry::No),
                    transient ? retryAfterMs(reply_) : -1);
    }
    const Outcome encoding = body_->setEncoding(reply_->rawHeader("Content-Encoding"));
    if (!encoding.ok())
        return fail(encoding);
    if (options_.rangeLength >= 0) {
        if (const std::optional<QString> refused = takeRange(status))
            return fail(Outcome::failure(*refused));
    }
}

// The answer to a request for a range: a 206 with exactly the bytes asked
// for, or a 200 with the whole resource, which is cut down to them. Why the
// answer is not one of these, when it is not.
std::optional<QString> HttpGet::takeRange(int status)
{
    const QByteArray asked = QByteArray::number(options_.rangeOffset) + '-' +
                             QByteArray::number(options_.rangeOffset + options_.rangeLength - 1);
    if (status == 206) {
        const QByteArray range = reply_->rawHeader("Content-Range");
        if (!range.startsWith("bytes " + asked + '/'))
            return QStringLiteral("请求的是字节%1，应答的范围却是“%2”")
                .arg(QString::fromLatin1(asked), QString::fromLatin1(range.left(100)));
        body_->keepOnly(0, options_.rangeLength);
    } else if (status == 200) {
        body_->keepOnly(options_.rangeOffset, options_.rangeLength);
    } else {
        return QStringLiteral("范围请求得到HTTP状态%1").arg(status);
    }
    return std::nullopt;
}

void HttpGet::received()
{
    readHead();
    readBody();
}

void HttpGet::readBody()
{
    if (phase_ != Phase::Body && phase_ != Phase::Draining)
        return;
    while (unread() > 0) {
        const qint64 wanted = std::min(unread(), readBufferBytes);
        const qint64 allowed = limit_ ? limit_->take(wanted) : wanted;
        if (allowed == 0)
            return held_.start(limit_->msUntilMore());
        const Outcome fed = body_->feed(*reply_, allowed);
        if (!fed.ok())
            return fail(fed);
        emit progress(body_->written());
        if (phase_ != Phase::Body && phase_ != Phase::Draining)
            return; // a receiver cancelled the request
        // The bytes asked for are in; the rest of a whole body is not read.
        if (body_->kept())
            return decide(body_->finish());
    }
    if (phase_ == Phase::Draining)
        decide(transferOutcome());
}

// An aborted reply is closed and holds nothing to read.
qint64 HttpGet::unread() const
{
    return reply_->isOpen() ? reply_->bytesAvailable() : 0;
}

// The reply has ended; its report waits until its body is read.
void HttpGet::answered()
{
    // A reply that ended before its head came has no body to read.
    if (phase_ == Phase::Head &&
        reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        readHead();
    if (phase_ != Phase::Head && phase_ != Phase::Body)
        return;
    phase_ = Phase::Draining;
    readBody();
}

// How the reply that carried the body ended, once all of its body is read.
Outcome HttpGet::transferOutcome()
{
    const QNetworkReply::NetworkError error = reply_->error();
    // The transfer time-out and the slow-transfer guard abort the reply.
    if (error == QNetworkReply::OperationCanceledError)
        return Outcome::failure(slow_->tripped() ? QStringLiteral("低于最低速度")
                                                 : QStringLiteral("超时"),
                                Outcome::Retry::AtOnce);
    // Errors that Qt derives from an error status are none when an error
    // page is the answer; those of the transfer itself are.
    const bool transferFailed =
        !reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ||
        (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError);
    if (error == QNetworkReply::SslHandshakeFailedError && !sslErrors_.isEmpty())
        return Outcome::failure(certificateReason(sslErrors_));
    if (error != QNetworkReply::NoError && (transferFailed || !options_.errorPageIsAnswer))
        return Outcome::failure(networkReason(error, reply_->errorString()),
                                transientError(error, http2Allowed_) ? Outcome::Retry::Later
                                                                     : Outcome::Retry::No);
    const Outcome finished = body_->finish();
    if (!finished.ok())
        return finished;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    const qint64 declared = length.isValid() ? length.toLongLong() : -1;
    const qint64 received = body_->received();
    if (declared >= 0 && received != declared)
        return Outcome::failure(
            QStringLiteral("应答有%1字节，声明的是%2字节").arg(received).arg(declared),
            received < declared ? Outcome::Retry::Later : Outcome::Retry::No);
    if (options_.rangeLength >= 0 && !body_->kept())
        return Outcome::failure(QStringLiteral("应答在请求的字节之前就结束了"));
    return Outcome::success();
}

// The one way a request fails, wherever it stands.
void HttpGet::fail(const Outcome &outcome, int retryAfterMs)
{
    result_.retryAfterMs = retryAfterMs;
    decide(outcome);
}

// The result is known: the reply is no longer read, and the report follows
// from the event loop, where the reply is ended too (ending it from inside
// the client's own signal would report its error twice).
void HttpGet::decide(const Outcome &outcome)
{
    phase_ = Phase::Decided;
    held_.stop();
    result_.outcome = outcome;
    result_.finalUrl = url_;
    if (reply_) {
        result_.status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result_.http2 = reply_->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
        if (outcome.ok())
            result_.contentType = reply_->rawHeader("Content-Type");
    }
    next_.start();
}

void HttpGet::drop()
{
    if (sharing_) {
        limit_->leave();
        sharing_ = false;
    }
    if (!reply_)
        return;
    slow_.reset();
    held_.stop();
    disconnect(reply_, nullptr, this, nullptr);
    if (!reply_->isFinished())
        reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
    body_.reset();
}
