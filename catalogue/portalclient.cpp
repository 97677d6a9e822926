#include "catalogue/portalclient.h"

#include "catalogue/portalcall.h"
#include "net/localwait.h"

PortalClient::PortalClient(Network *network, const Settings &settings)
    : network_(network), settings_(settings)
{
}

// Asks with `ask` and waits for the answer. When the application quit first
// the answer is empty: a partial one is none.
template <typename Ask> PortalAnswer PortalClient::answer(Ask ask) const
{
    PortalCall call(network_, settings_);
    LocalWait wait;
    const PortalAnswer answer = waitForFinished(wait, &call, &PortalCall::finished, [&] {
                                    ask(call);
                                }).value_or(PortalAnswer());
    failure_ = answer.outcome.cause;
    return answer;
}

std::optional<QList<DateEntry>> PortalClient::datePage(int gradeId) const
{
    return answer([gradeId](PortalCall &call) { call.datePage(gradeId); }).days;
}

std::optional<LessonDay> PortalClient::lessonData(const QString &value) const
{
    return answer([&value](PortalCall &call) { call.lessonData(value); }).lessons;
}

std::optional<QString> PortalClient::playUrl(const QString &contentId) const
{
    return answer([&contentId](PortalCall &call) { call.playUrl(contentId); }).playUrl;
}
