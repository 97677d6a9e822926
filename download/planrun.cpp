#include "download/planrun.h"

#include "catalogue/listedlessons.h"
#include "download/lessoncache.h"
#include "download/lessonfetch.h"
#include "download/plan.h"

PlanRun::PlanRun(Network *network, const Settings &settings, const QString &root, Hooks hooks)
    : network_(network), settings_(settings), root_(root), hooks_(std::move(hooks)),
      limit_(settings.limitRate), dayCall_(network, settings, &limit_),
      playCall_(network, settings, &limit_)
{
    next_.setSingleShot(true);
    next_.setInterval(0);
    connect(&next_, &QTimer::timeout, this, &PlanRun::next);
    connect(&dayCall_, &PortalCall::finished, this, &PlanRun::dayAnswered);
    connect(&playCall_, &PortalCall::finished, this, [this](const PortalAnswer &answer) {
        if (playAnswer_)
            playAnswer_(answer.playUrl);
    });
}

PlanRun::~PlanRun() = default;

void PlanRun::begin(int lessons)
{
    running_ = true;
    stopped_ = false;
    steps_.clear();
    // A dry run writes nothing, and removes nothing either.
    if (!dryRun_)
        sweepLessonFolders(root_);
    emit planStarted(lessons);
    next_.start();
}

void PlanRun::add(const Step &step)
{
    steps_.append(step);
}

void PlanRun::lessons(const LessonIndex &index, const QString &grade)
{
    for (const IndexedLesson &entry : index)
        add({Step::Kind::Lesson, entry.contentId, entry.label, grade, {}, {}, false, entry.facts});
}

void PlanRun::allDays(const QList<DateEntry> &days, const QString &grade, const QString &tickedText,
                      bool all)
{
    for (const DateEntry &entry : days)
        add({Step::Kind::Day, {}, {}, grade, entry, tickedText, all});
}

void PlanRun::lesson(const QString &contentId, const QString &label, const QString &grade)
{
    add({Step::Kind::Lesson, contentId, label, grade, {}, {}, false});
}

void PlanRun::fetch(const QString &contentId, const QString &label, const QString &grade)
{
    add({Step::Kind::Fetch, contentId, label, grade, {}, {}, false});
}

void PlanRun::stop()
{
    if (!running_ || stopped_)
        return;
    stopped_ = true;
    dayCall_.cancel();
    playCall_.cancel();
    // A running lesson ends cancelled and takes the plan on from there.
    if (fetch_)
        fetch_->cancel();
    else
        next_.start();
}

void PlanRun::next()
{
    if (stopped_ || steps_.isEmpty()) {
        running_ = false;
        steps_.clear();
        return emit planEnded();
    }
    take(steps_.takeFirst());
}

void PlanRun::take(const Step &step)
{
    switch (step.kind) {
    case Step::Kind::Day:
        if (!step.day.hasValue) {
            hooks_.dayFailed(step.day, QString());
            return next_.start();
        }
        day_ = step;
        return dayCall_.lessonData(step.day.value);
    case Step::Kind::Lesson:
        lessonGrade_ = step.grade;
        emit lessonStarted(step.contentId, step.label);
        if (hooks_.recorded(step.contentId, step.label) && !hooks_.fetchAgain(step.label)) {
            emit lessonDone(PlanProgress::Result::Skipped, QString(), Outcome::success());
            return next_.start();
        }
        if (dryRun_) {
            emit lessonDone(PlanProgress::Result::Planned, QString(), Outcome::success());
            return next_.start();
        }
        return startFetch(step);
    case Step::Kind::Fetch:
        lessonGrade_ = step.grade;
        return startFetch(step);
    }
}

// The day's lessons come next, before the days after it.
void PlanRun::dayAnswered(const PortalAnswer &answer)
{
    if (!answer.lessons) {
        hooks_.dayFailed(day_.day, answer.outcome.cause);
        return next_.start();
    }
    const QList<ListedLesson> picked =
        dayLessons(listedLessons(*answer.lessons, day_.grade), day_.tickedText, day_.all);
    for (int k = picked.size() - 1; k >= 0; --k)
        steps_.prepend({Step::Kind::Lesson,
                        picked.at(k).contentId,
                        picked.at(k).label,
                        day_.grade,
                        {},
                        {},
                        false,
                        picked.at(k).facts});
    next_.start();
}

void PlanRun::startFetch(const Step &step)
{
    fetch_ = std::make_unique<LessonFetch>(
        network_, root_, settings_,
        [this](const QString &contentId, const LessonFetch::PlayAnswer &answer) {
            playAnswer_ = answer;
            playCall_.playUrl(contentId);
        },
        &limit_);
    connect(fetch_.get(), &LessonFetch::progress, this, &PlanRun::segment);
    connect(fetch_.get(), &LessonFetch::finished, this, &PlanRun::fetched);
    fetch_->start(step.contentId, step.label, step.grade, step.facts);
}

void PlanRun::fetched(const Outcome &outcome)
{
    // Done with once this signal has returned.
    LessonFetch *done = fetch_.release();
    done->deleteLater();
    playAnswer_ = nullptr;
    if (!outcome.cancelled())
        emit lessonDone(outcome.ok() ? PlanProgress::Result::Fetched : PlanProgress::Result::Failed,
                        done->videoPath(), outcome);
    next_.start();
}

void observePlan(PlanRun &run, PlanObserver &observer)
{
    QObject::connect(&run, &PlanRun::planStarted, &run,
                     [&observer](int lessons) { observer.planStarted(lessons); });
    QObject::connect(&run, &PlanRun::lessonStarted, &run,
                     [&observer](const QString &contentId, const QString &label) {
                         observer.lessonStarted(contentId, label);
                     });
    QObject::connect(&run, &PlanRun::segment, &run,
                     [&observer](int completed, int segments, qint64 bytes) {
                         observer.segment(completed, segments, bytes);
                     });
    QObject::connect(
        &run, &PlanRun::lessonDone, &run,
        [&observer](PlanProgress::Result result, const QString &videoPath, const Outcome &outcome) {
            observer.lessonDone(result, videoPath, outcome);
        });
    QObject::connect(&run, &PlanRun::planEnded, &run, [&observer] { observer.planEnded(); });
}
