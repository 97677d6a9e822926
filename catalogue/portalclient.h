#pragma once

#include "catalogue/lesson.h"
#include "support/settings.h"

#include <QByteArray>
#include <optional>

class QNetworkAccessManager;
class QUrl;

// The three portal requests. Each is synchronous for the caller: it waits
// with user input held (LocalWait), so the window repaints but no handler can
// start in the middle. A request that
// stays silent for the time-out or moves slower than the minimum speed, fails
// on the network, is redirected to anything but http or https, or whose body
// (unpacked) exceeds the size cap, fails.
// The HTTP status is not examined: an error page is read like any answer.
class PortalClient
{
public:
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;

    PortalClient(QNetworkAccessManager *network, const Settings &settings);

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
    // The text of the answer to GET `target` on the portal host.
    std::optional<QString> get(const QByteArray &target) const;

    QNetworkAccessManager *network_;
    Settings settings_;
    mutable QString failure_;
};
