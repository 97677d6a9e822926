#include "catalogue/portalclient.h"

#include "catalogue/portalcall.h"
#include "net/localwait.h"

namespace
{
// Asks with `ask` and waits for the answer; nothing when the application
// quit first, for a partial answer is none.
template <typename Ask>
std::optional<PortalAnswer> waitForAnswer(QNetworkAccessManager *network, const Settings &settings,
                                          Ask ask)
{
    PortalCall call(network, settings);
    LocalWait wait;
    return waitForFinished(wait, &call, &PortalCall::finished, [&] { ask(call); });
}
} // namespace

PortalClient::PortalClient(QNetworkAccessManager *network, const Settings &settings)
    : network_(network), settings_(settings)
{
}

std::optional<QList<DateEntry>> PortalClient::datePage(int gradeId) const
{
    const std::optional<PortalAnswer> answer =
        waitForAnswer(network_, settings_, [gradeId](PortalCall &call) { call.datePage(gradeId); });
    failure_ = answer ? answer->outcome.cause : QString();
    return answer ? answer->days : std::nullopt;
}

std::optional<LessonDay> PortalClient::lessonData(const QString &value) const
{
    const std::optional<PortalAnswer> answer =
        waitForAnswer(network_, settings_, [&value](PortalCall &call) { call.lessonData(value); });
    failure_ = answer ? answer->outcome.cause : QString();
    return answer ? answer->lessons : std::nullopt;
}

std::optional<QString> PortalClient::playUrl(const QString &contentId) const
{
    const std::optional<PortalAnswer> answer = waitForAnswer(
        network_, settings_, [&contentId](PortalCall &call) { call.playUrl(contentId); });
    failure_ = answer ? answer->outcome.cause : QString();
    return answer ? answer->playUrl : std::nullopt;
}
