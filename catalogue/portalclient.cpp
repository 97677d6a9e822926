/*
 * Makes the event-driven PortalCall synchronous: each public method wraps its request in a lambda,
 * and answer() runs it on a new call and waits for the finished signal. No request state outlives
 * the method.
 */
#include "catalogue/portalclient.h"

#include "net/localwait.h"

PortalClient::PortalClient(Network *network, const Settings &settings)
    : network_(network), settings_(settings)
{
}

// Asks with `ask` and waits for the answer.
template <typename Ask> PortalAnswer PortalClient::answer(Ask ask) const
{
    PortalCall call(network_, settings_);
    LocalWait wait;
    return waitForFinished(wait, &call, &PortalCall::finished, [&] { ask(call); });
}

PortalAnswer PortalClient::datePage(int gradeId) const
{
    return answer([gradeId](PortalCall &call) { call.datePage(gradeId); });
}

PortalAnswer PortalClient::lessonData(const QString &value) const
{
    // Capturing by reference suffices, because the lambda is used only within answer() while the
    // argument still exists.
    return answer([&value](PortalCall &call) { call.lessonData(value); });
}

PortalAnswer PortalClient::playUrl(const QString &contentId) const
{
    return answer([&contentId](PortalCall &call) { call.playUrl(contentId); });
}
