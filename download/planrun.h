#pragma once

#include "catalogue/lesson.h"
#include "download/lessonfetch.h"
#include "support/planprogress.h"
#include "support/settings.h"

#include <QList>
#include <QString>
#include <functional>

class QNetworkAccessManager;

// What a front end shows of a running plan.
class PlanObserver
{
public:
    virtual ~PlanObserver() = default;
    // A plan begins; `lessons` is its size, or 0 when it is known only day by day.
    virtual void planStarted(int lessons) = 0;
    virtual void lessonStarted(const QString &contentId, const QString &label) = 0;
    // `completed` of the lesson's `segments` segments are in; `bytes` of the
    // lesson have arrived, counting every request in flight.
    virtual void segment(int completed, int segments, qint64 bytes) = 0;
    // `videoPath` is the video written, when the lesson was fetched.
    virtual void lessonDone(PlanProgress::Result result, const QString &videoPath) = 0;
    virtual void planEnded() = 0;
};

// A download plan carried out lesson after lesson, the same way whichever
// front end asked for it: the record check right before each lesson, the
// fetch, and for the all-days plans each day's lesson data requested in turn.
// A lesson that fails does not stop the plan; stop() does.
class PlanRun
{
public:
    // The decisions that are the front end's.
    struct Hooks {
        // Whether the download record holds the lesson.
        std::function<bool(const QString &contentId, const QString &label)> recorded;
        // A lesson that the record holds: whether to fetch it again. Writes
        // the lesson's "跳过已下载：" or "重复下载：" line.
        std::function<bool(const QString &label)> fetchAgain;
        // A day of an all-days plan whose lesson data could not be had.
        // `why` in the user's words (see PortalClient::failure()).
        std::function<void(const DateEntry &day, const QString &why)> dayFailed;
    };

    // `settings` and `root` are read as the plan goes, so they are the
    // caller's and outlive the run.
    PlanRun(QNetworkAccessManager *network, const Settings &settings, const QString &root,
            PlanObserver &observer, Hooks hooks);

    // Our lesson folders in the cache left untouched for 30 days go first
    // (not in a dry run).
    void begin(int lessons);
    void end();

    // The lessons of a chosen day, in the index's order.
    void lessons(const LessonIndex &index, const QString &grade);
    // Every teaching day in turn: all its lessons, or those whose subject key
    // occurs in `tickedText`.
    void allDays(const QList<DateEntry> &days, const QString &grade, const QString &tickedText,
                 bool all);
    // One lesson: the record check and, when the record holds it, the
    // front end's decision; then the fetch.
    void lesson(const QString &contentId, const QString &label, const QString &grade);
    // Fetches one lesson, without the record check.
    LessonFetch::Outcome fetch(const QString &contentId, const QString &label,
                               const QString &grade);

    // Lessons are still taken up, checked against the record and decided on
    // by the front end, but none is fetched: no play address, playlist or
    // segment is requested and nothing is written. Each lesson that would be
    // fetched ends as Result::Planned.
    void setDryRun(bool dryRun) { dryRun_ = dryRun; }

    // The running lesson is abandoned (no video, no record line; its complete
    // segments stay for the next attempt) and no further lesson or day is
    // taken up.
    void stop();

private:
    QNetworkAccessManager *network_;
    const Settings &settings_;
    const QString &root_;
    PlanObserver &observer_;
    Hooks hooks_;
    LessonFetch *running_ = nullptr;
    bool stopped_ = false;
    bool dryRun_ = false;
};
