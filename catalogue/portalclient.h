#pragma once

#include "catalogue/portalcall.h"
#include "support/settings.h"

class Network;

// The three portal requests (see PortalCall), each synchronous for its
// caller: the window's controller, whose outward calls return their answer,
// and the command line's listings. Each waits with user input held
// (LocalWait), so the window repaints but no handler can start in the middle.
// A download plan uses PortalCall itself and never waits.
//
// Each returns the request's answer (see PortalAnswer): what was read, and
// why nothing could be; its outcome is cancelled, with nothing read, when the
// application quit during the wait.
class PortalClient
{
public:
    PortalClient(Network *network, const Settings &settings);

    // The date entries of a grade's date page (none when it has no option).
    PortalAnswer datePage(int gradeId) const;
    // A day's lesson data for the value of its date entry.
    PortalAnswer lessonData(const QString &value) const;
    // The playlist URL of a lesson.
    PortalAnswer playUrl(const QString &contentId) const;

private:
    template <typename Ask> PortalAnswer answer(Ask ask) const;

    Network *network_;
    Settings settings_;
};
