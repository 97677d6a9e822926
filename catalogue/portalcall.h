#pragma once

#include "catalogue/lesson.h"
#include "net/httpget.h"
#include "support/outcome.h"
#include "support/settings.h"

#include <QBuffer>
#include <QObject>
#include <QTimer>
#include <optional>

class RateLimit;

// The answer to one portal request, read.
struct PortalAnswer {
    // A failure says why nothing could be read: the network's reason, the
    // time-out, an answer that cannot be read, in words for the user. It is
    // also set, besides what was read, for an answer that came with an error
    // status and was read all the same.
    Outcome outcome;
    std::optional<QList<DateEntry>> days; // of datePage()
    std::optional<LessonDay> lessons;     // of lessonData()
    std::optional<QString> playUrl;       // of playUrl()
};

// One of the three portal requests at a time, in the event loop. A request
// that stays silent for the time-out or moves slower than the minimum speed,
// fails on the network, is redirected to anything but http or https, or
// whose body (unpacked) exceeds the size cap, fails. An error page is read
// like any answer; its status is told beside what was read.
class PortalCall : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;

    // `limit`, when given, is shared with other requests and outlives this one.
    PortalCall(Network *network, const Settings &settings, RateLimit *limit = nullptr);

    // Each emits `finished` once, later, from the event loop.
    // The date entries of a grade's date page (none when it has no option).
    void datePage(int gradeId);
    // A day's lesson data for the value of its date entry.
    void lessonData(const QString &value);
    // The playlist URL of a lesson.
    void playUrl(const QString &contentId);
    // Ends the request at once; `finished` follows, cancelled, from the event
    // loop, unless a request is asked before. Without a request under way,
    // nothing happens.
    void cancel();

signals:
    void finished(const PortalAnswer &answer);

private:
    enum class Asked { DatePage, LessonData, PlayUrl };
    void get(Asked asked, const QByteArray &target);
    // `finished` with `answer`, from the event loop.
    void answerLater(const PortalAnswer &answer);
    void answered(const HttpGet::Result &result);
    void read(PortalAnswer &answer, const QString &text) const;

    Settings settings_;
    HttpGet http_;
    QBuffer body_;
    Asked asked_ = Asked::DatePage;
    QTimer later_;
    PortalAnswer laterAnswer_;
    bool running_ = false; // asked, and `finished` not yet emitted
};
