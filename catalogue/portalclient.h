#pragma once

#include "catalogue/lesson.h"
#include "support/settings.h"

#include <optional>

class Network;
struct PortalAnswer;

// The three portal requests (see PortalCall), each synchronous for its
// caller: the window's controller, whose outward calls return their answer,
// and the command line's listings. Each waits with user input held
// (LocalWait), so the window repaints but no handler can start in the middle.
// A download plan uses PortalCall itself and never waits.
class PortalClient
{
public:
    PortalClient(Network *network, const Settings &settings);

    // The date entries of a grade's date page (none when it has no option).
    std::optional<QList<DateEntry>> datePage(int gradeId) const;
    // A day's lesson data for the value of its date entry.
    std::optional<LessonDay> lessonData(const QString &value) const;
    // The playlist URL of a lesson.
    std::optional<QString> playUrl(const QString &contentId) const;

    // Why the last request came to nothing, in words for the user: the
    // network's reason, the time-out, an error status, an answer that cannot
    // be read. Empty when it succeeded or was cancelled. Also set for a date
    // page that came with an error status, read though it is.
    const QString &failure() const { return failure_; }

private:
    template <typename Ask> PortalAnswer answer(Ask ask) const;

    Network *network_;
    Settings settings_;
    mutable QString failure_;
};
