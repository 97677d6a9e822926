#include "catalogue/portalcall.h"

#include "catalogue/answertext.h"
#include "catalogue/datepage.h"
#include "catalogue/lessondata.h"
#include "catalogue/playanswer.h"
#include "catalogue/portalrequests.h"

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

PortalCall::PortalCall(Network *network, const Settings &settings, RateLimit *limit)
    : settings_(settings), http_(network, settings.timeoutMs, settings.minimumSpeed, limit)
{
    http_.setOptions(portalOptions());
    connect(&http_, &HttpGet::finished, this, &PortalCall::answered);
    later_.setSingleShot(true);
    later_.setInterval(0);
    connect(&later_, &QTimer::timeout, this, [this] {
        running_ = false;
        emit finished(laterAnswer_);
    });
}

void PortalCall::datePage(int gradeId)
{
    const std::optional<QByteArray> target = datePageTarget(gradeId);
    if (target)
        return get(Asked::DatePage, *target);
    // No grade of that number has a page: there is nothing to ask.
    http_.cancel();
    running_ = true;
    answerLater({});
}

void PortalCall::lessonData(const QString &value)
{
    get(Asked::LessonData, lessonDataTarget(value));
}

void PortalCall::playUrl(const QString &contentId)
{
    get(Asked::PlayUrl, playTarget(contentId));
}

void PortalCall::cancel()
{
    if (!running_)
        return;
    http_.cancel();
    PortalAnswer cancelled;
    cancelled.outcome = Outcome::cancellation();
    answerLater(cancelled);
}

void PortalCall::answerLater(const PortalAnswer &answer)
{
    laterAnswer_ = answer;
    later_.start();
}

void PortalCall::get(Asked asked, const QByteArray &target)
{
    // A request asked anew no longer reports how the one before ended.
    later_.stop();
    asked_ = asked;
    running_ = true;
    body_.close();
    body_.setData(QByteArray());
    body_.open(QIODevice::WriteOnly);
    http_.start(
        QUrl::fromEncoded("http://" + settings_.portalHost.toUtf8() + target, QUrl::StrictMode),
        &body_, maxBodyBytes);
}

void PortalCall::answered(const HttpGet::Result &result)
{
    // Only cancel() cancels the transfer, and it reports that itself.
    if (result.outcome.cancelled())
        return;
    PortalAnswer answer;
    answer.outcome = result.outcome;
    if (result.outcome.timedOut())
        answer.outcome.cause =
            QStringLiteral("超时（%1秒没有应答）").arg(settings_.timeoutMs / 1000.0);
    // An error page is read all the same; what it lacks is told by its status.
    else if (result.outcome.ok() && result.status != 0 &&
             (result.status < 200 || result.status > 299))
        answer.outcome = Outcome::failure(QStringLiteral("HTTP状态%1").arg(result.status));
    if (result.outcome.ok()) {
        const std::optional<QString> text = answerText(body_.data(), result.contentType);
        if (text)
            read(answer, *text);
    }
    running_ = false;
    emit finished(answer);
}

// What the answer's text holds; an answer that cannot be read is a failure,
// unless its status already said why.
void PortalCall::read(PortalAnswer &answer, const QString &text) const
{
    const auto unreadable = [&answer](const QString &why) {
        if (answer.outcome.ok())
            answer.outcome = Outcome::failure(why);
    };
    switch (asked_) {
    case Asked::DatePage:
        answer.days = readDatePage(text);
        if (!answer.days)
            unreadable(QStringLiteral("页面无法读取（标记过多）"));
        break;
    case Asked::LessonData:
        answer.lessons = readLessonData(text);
        if (!answer.lessons)
            unreadable(QStringLiteral("课程数据无法读取"));
        break;
    case Asked::PlayUrl:
        answer.playUrl = readPlayUrl(text);
        break;
    }
}
