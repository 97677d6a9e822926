#include "catalogue/portalclient.h"

#include "catalogue/answertext.h"
#include "catalogue/datepage.h"
#include "catalogue/lessondata.h"
#include "catalogue/playanswer.h"
#include "catalogue/portalrequests.h"
#include "net/bodydecoder.h"
#include "net/slowtransfer.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

namespace
{
// How much of an answer the client holds before it stops reading the socket.
constexpr qint64 readBufferBytes = 256 * 1024;
// Qt's own limit for redirects it follows itself.
constexpr int maxRedirects = 50;

// True when the answer did not come in whole: no HTTP status at all, or a
// failure of the transfer itself (refused, closed early, timed out, aborted,
// bad redirect). Errors that Qt derives from an error status are no failure:
// the body of an error page is read like any other.
bool transferFailed(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    return !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ||
           (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError);
}

QNetworkRequest portalRequest(const QUrl &url, int timeoutMs)
{
    QNetworkRequest request(url);
    for (const PortalHeader &header : portalHeaders)
        request.setRawHeader(header.name, header.value);
    // The value the client sends by its own; set here, it also keeps the
    // client from unpacking the answer, which is unpacked under the cap instead.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    // One response at a time, so that the headers read belong to the body.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Nothing carries over from one portal request to the next.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(timeoutMs);
    return request;
}
} // namespace

PortalClient::PortalClient(QNetworkAccessManager *network, const Settings &settings)
    : network_(network), settings_(settings)
{
}

std::optional<QList<DateEntry>> PortalClient::datePage(int gradeId) const
{
    const std::optional<QByteArray> target = datePageTarget(gradeId);
    if (!target)
        return std::nullopt;
    const std::optional<QString> text = get(*target);
    if (!text)
        return std::nullopt;
    return readDatePage(*text);
}

std::optional<LessonDay> PortalClient::lessonData(const QString &value) const
{
    const std::optional<QString> text = get(lessonDataTarget(value));
    if (!text)
        return std::nullopt;
    return readLessonData(*text);
}

std::optional<QString> PortalClient::playUrl(const QString &contentId) const
{
    const std::optional<QString> text = get(playTarget(contentId));
    if (!text)
        return std::nullopt;
    return readPlayUrl(*text);
}

std::optional<QString> PortalClient::get(const QByteArray &target) const
{
    QUrl url =
        QUrl::fromEncoded("http://" + settings_.portalHost.toUtf8() + target, QUrl::StrictMode);
    for (int hop = 0; hop <= maxRedirects && url.isValid(); ++hop) {
        const QString scheme = url.scheme();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return std::nullopt;
        QUrl redirect;
        std::optional<QString> text = once(url, &redirect);
        if (redirect.isEmpty())
            return text;
        url = url.resolved(redirect);
    }
    return std::nullopt;
}

std::optional<QString> PortalClient::once(const QUrl &url, QUrl *redirect) const
{
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network_->get(portalRequest(url, settings_.timeoutMs)),
        [](QNetworkReply *finished) { finished->deleteLater(); });
    reply->setReadBufferSize(readBufferBytes);
    const SlowTransferGuard slow(reply.get(), settings_.minimumSpeed, settings_.timeoutMs);

    QBuffer text;
    text.open(QIODevice::WriteOnly);
    BodyDecoder body(&text, maxBodyBytes);
    bool headRead = false;
    bool refused = false; // aborted by us: a body past the cap or one not understood
    auto refuse = [&] {
        refused = true;
        reply->abort();
    };
    auto readBody = [&] {
        if (!headRead) {
            headRead = true;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QUrl target =
                reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (status >= 300 && status <= 399 && !target.isEmpty()) {
                *redirect = target; // its body is not the answer
                return reply->abort();
            }
            if (!body.setEncoding(reply->rawHeader("Content-Encoding")))
                return refuse();
        }
        while (!refused && redirect->isEmpty() && reply->bytesAvailable() > 0) {
            if (!body.feed(reply->read(readBufferBytes)))
                return refuse();
        }
    };
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, readBody);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, readBody);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!reply->isFinished()) {
        // The loop was ended from outside (the application is quitting): a
        // partial answer is no answer.
        reply->abort();
        return std::nullopt;
    }
    if (!redirect->isEmpty())
        return std::nullopt;
    if (!refused && !transferFailed(*reply) && reply->isOpen())
        readBody();
    if (refused || transferFailed(*reply) || !redirect->isEmpty() || !body.finish())
        return std::nullopt;
    return answerText(text.data(), reply->rawHeader("Content-Type"));
}
