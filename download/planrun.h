#pragma once

#include "catalogue/lesson.h"
#include "catalogue/portalcall.h"
#include "net/ratelimit.h"
#include "support/outcome.h"
#include "support/planprogress.h"
#include "support/settings.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class LessonFetch;
class Network;

// A download plan carried out lesson after lesson in the event loop, the same
// way whichever front end asked for it: the record check right before each
// lesson, the fetch, and for the all-days plans each day's lesson data
// requested in turn. A lesson that fails does not stop the plan; cancel() does.
//
// A front end calls begin(), adds the plan's work (lessons, days, single
// lessons) in the same handler, and returns: the work starts from the event
// loop and is reported by the signals below, `planEnded` last. Transfers of
// the plan share one rate limit, at the rate of its settings.
//
// What is the front end's to decide goes out as `question`, and the plan does
// nothing until the front end answers (answer(), acknowledge()); the answer is
// taken up from the event loop, so a front end may answer from inside the
// signal. No event loop runs inside the plan.
class PlanRun : public QObject
{
    Q_OBJECT
public:
    // What the plan asks of the front end and needs at once.
    struct Hooks {
        // Whether the download record holds the lesson.
        std::function<bool(const QString &contentId, const QString &label)> recorded;
    };

    struct Question {
        enum class Kind {
            // A lesson the record holds: fetch it again or skip it (answer()).
            FetchAgain,
            // A day of an all-days plan whose lesson data could not be had, to
            // be acknowledged (acknowledge()).
            DayFailed,
        } kind;
        QString label; // of the lesson
        DateEntry day; // of the day
        QString why;   // in the user's words; empty when the day had no value to ask with
    };

    PlanRun(Network *network, const Settings &settings, const QString &root, Hooks hooks);
    ~PlanRun() override;

    // A plan begins; `lessons` is its size, or 0 when it is known only day by
    // day. Our lesson folders in the cache left untouched for 30 days go
    // first (not in a dry run).
    void begin(int lessons);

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
    void fetch(const QString &contentId, const QString &label, const QString &grade);

    // Lessons are still taken up, checked against the record and decided on
    // by the front end, but none is fetched: no play address, playlist or
    // segment is requested and nothing is written. Each lesson that would be
    // fetched ends as Result::Planned.
    void setDryRun(bool dryRun) { dryRun_ = dryRun; }

    // The answer to the open FetchAgain question, and the acknowledgement of
    // an open DayFailed one. Ignored when no question is open: answered
    // already, or the plan was cancelled or has ended.
    void answer(bool fetchAgain);
    void acknowledge();

    // The running lesson is cancelled (no video, no record line; its complete
    // segments stay for the next attempt), an open question is dropped and no
    // further lesson or day is taken up; `planEnded` follows from the event
    // loop.
    void cancel();

    // Between begin() and `planEnded`.
    bool running() const { return running_; }
    // The plan was cancelled, from cancel() until the next begin().
    bool cancelled() const { return cancelled_; }
    // The grade of the lesson taken up last, from `lessonStarted` on.
    const QString &lessonGrade() const { return lessonGrade_; }

signals:
    void planStarted(int lessons);
    void lessonStarted(const QString &contentId, const QString &label);
    // `completed` of the lesson's `segments` segments are in; `bytes` of the
    // lesson have arrived, counting every request in flight.
    void segment(int completed, int segments, qint64 bytes);
    // `videoPath` is the video written, when the lesson was fetched; a
    // failure's `outcome` carries its cause. A cancelled lesson reports nothing.
    void lessonDone(PlanProgress::Result result, const QString &videoPath, const Outcome &outcome);
    // A decision for the front end; the plan waits for its answer.
    void question(const PlanRun::Question &question);
    void planEnded();

private:
    struct Step {
        enum class Kind { Lesson, Fetch, Day } kind;
        QString contentId;
        QString label;
        QString grade;
        DateEntry day;
        QString tickedText;
        bool all = false;
        LessonFacts facts; // of a lesson, what its video says of it
    };

    void add(const Step &step);
    void next();
    void take(const Step &step);
    void ask(const Step &step, const Question &question);
    void takeAnswer();
    void dayAnswered(const PortalAnswer &answer);
    // The lesson goes on after the record check and the front end's decision.
    void decided(const Step &step, bool fetch);
    void startFetch(const Step &step);
    void fetched(const Outcome &outcome);

    Network *network_;
    const Settings settings_;
    const QString root_;
    Hooks hooks_;
    RateLimit limit_;
    PortalCall dayCall_;
    PortalCall playCall_;
    std::function<void(const std::optional<QString> &)> playAnswer_;
    QList<Step> steps_;
    Step day_; // whose lesson data is asked for
    QString lessonGrade_;
    std::unique_ptr<LessonFetch> fetch_; // of the running lesson
    // The step whose question is open, and the answer once given.
    std::optional<Step> asking_;
    std::optional<bool> answer_;
    // The next step, or the answer given, taken up from the event loop.
    QTimer next_;
    bool running_ = false;
    bool cancelled_ = false;
    bool dryRun_ = false;
};

// What a front end shows of a running plan.
class PlanObserver
{
public:
    virtual ~PlanObserver() = default;
    virtual void planStarted(int lessons) = 0;
    virtual void lessonStarted(const QString &contentId, const QString &label) = 0;
    virtual void segment(int completed, int segments, qint64 bytes) = 0;
    virtual void lessonDone(PlanProgress::Result result, const QString &videoPath,
                            const Outcome &outcome) = 0;
    virtual void planEnded() = 0;
};

// `observer` shows what `run` reports from now on; it outlives the run.
void observePlan(PlanRun &run, PlanObserver &observer);
