#include "catalogue/portalclient.h"

#include "catalogue/answertext.h"
#include "catalogue/datepage.h"
#include "catalogue/lessondata.h"
#include "catalogue/playanswer.h"
#include "catalogue/portalrequests.h"
#include "net/httpget.h"
#include "net/localwait.h"

#include <QBuffer>
#include <QUrl>

namespace
{
HttpGet::Options portalOptions()
{
    HttpGet::Options options;
    for (const PortalHeader &header : portalHeaders)
        options.headers.append(qMakePair(QByteArray(header.name), QByteArray(header.value)));
    // The value the client sends by its own; set here, it also keeps the
    // client from unpacking the answer, which is unpacked under the cap instead.
    options.acceptEncoding = "gzip, deflate";
    options.errorPageIsAnswer = true;
    return options;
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
    const std::optional<QList<DateEntry>> days = readDatePage(*text);
    if (!days && failure_.isEmpty())
        failure_ = QStringLiteral("页面无法读取（标记过多）");
    return days;
}

std::optional<LessonDay> PortalClient::lessonData(const QString &value) const
{
    const std::optional<QString> text = get(lessonDataTarget(value));
    if (!text)
        return std::nullopt;
    const std::optional<LessonDay> day = readLessonData(*text);
    if (!day && failure_.isEmpty())
        failure_ = QStringLiteral("课程数据无法读取");
    return day;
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
    HttpGet get(network_, settings_.timeoutMs, settings_.minimumSpeed);
    get.setOptions(portalOptions());
    QBuffer text;
    text.open(QIODevice::WriteOnly);
    LocalWait wait(LocalWait::Input::Held);
    const std::optional<HttpGet::Result> result = waitForFinished(
        wait, &get, &HttpGet::finished, [&] { get.start(url, &text, maxBodyBytes); });
    failure_.clear();
    // No answer when the application quit first: a partial one is none.
    if (!result)
        return std::nullopt;
    if (result->outcome == HttpGet::Outcome::TimedOut)
        failure_ = QStringLiteral("超时（%1秒没有应答）").arg(settings_.timeoutMs / 1000.0);
    else if (result->outcome != HttpGet::Outcome::Ok)
        failure_ = result->error;
    // An error page is read all the same; what it lacks is told by its status.
    else if (result->status != 0 && (result->status < 200 || result->status > 299))
        failure_ = QStringLiteral("HTTP状态%1").arg(result->status);
    if (result->outcome != HttpGet::Outcome::Ok)
        return std::nullopt;
    return answerText(text.data(), result->contentType);
}
