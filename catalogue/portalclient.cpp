#include "catalogue/portalclient.h"

#include "catalogue/answertext.h"
#include "catalogue/datepage.h"
#include "catalogue/lessondata.h"
#include "catalogue/playanswer.h"
#include "catalogue/portalrequests.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

namespace
{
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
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
    const QUrl url =
        QUrl::fromEncoded("http://" + settings_.portalHost.toUtf8() + target, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network_->get(portalRequest(url, settings_.timeoutMs)),
        [](QNetworkReply *finished) { finished->deleteLater(); });

    QByteArray body;
    bool refused = false; // aborted by us: oversized body or a redirect elsewhere
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl &next) {
        const QString scheme = next.scheme();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            emit reply->redirectAllowed();
            return;
        }
        refused = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > maxBodyBytes) {
            refused = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!reply->isFinished()) {
        // The loop was ended from outside (the application is quitting): a
        // partial answer is no answer.
        reply->abort();
        return std::nullopt;
    }

    if (reply->isOpen())
        body += reply->readAll();
    if (refused || transferFailed(*reply) || body.size() > maxBodyBytes)
        return std::nullopt;
    return answerText(body, reply->rawHeader("Content-Type"));
}
