/*
 * Works through a queue of steps one at a time, paced by a zero-interval timer: next() takes the
 * front step, take() starts it, and whatever ends it (a skip, an answer, a day's data, a finished
 * fetch) starts the timer again. A Day step turns into Lesson steps at the front of the queue; a
 * Lesson step goes through the record check, perhaps a question, and decided() before
 * startFetch(). begin() clears the queue, so steps have to be added after it.
 */
#include "download/planrun.h"

#include "catalogue/listedlessons.h"
#include "download/lessoncache.h"
#include "download/lessonfetch.h"
#include "download/plan.h"

// Both portal calls and each LessonFetch get a pointer to limit_, which is declared before the
// calls and so is built first and destroyed after them.
PlanRun::PlanRun(Network *network, const Settings &settings, const QString &root, Hooks hooks)
    : network_(network), settings_(settings), root_(root), hooks_(std::move(hooks)),
      limit_(settings.limitRate), dayCall_(network, settings, &limit_),
      playCall_(network, settings, &limit_)
{
    // Single shot with interval 0: each start() runs next() once from the event loop, and starting
    // it again while it is pending still gives one run.
    next_.setSingleShot(true);
    next_.setInterval(0);
    connect(&next_, &QTimer::timeout, this, &PlanRun::next);
    connect(&dayCall_, &PortalCall::finished, this, &PlanRun::dayAnswered);
    // A lookup is cancelled only with its lesson, which no longer listens.
    connect(&playCall_, &PortalCall::finished, this, [this](const PortalAnswer &answer) {
        if (playAnswer_ && !answer.outcome.cancelled())
            playAnswer_(answer.playUrl);
    });
}

// Defined here, where LessonFetch is a complete type, as the unique_ptr needs for deleting it.
PlanRun::~PlanRun() = default;

void PlanRun::begin(int lessons)
{
    // Leftovers of an earlier plan are dropped before the timer starts. The timer fires only after
    // the calling handler returns, which gives the front end time to add steps; with none added,
    // the plan ends at once.
    running_ = true;
    cancelled_ = false;
    steps_.clear();
    asking_.reset();
    answer_.reset();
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

void PlanRun::answer(bool fetchAgain)
{
    // An answer counts only for an open question about a lesson, and only the first one: answer_
    // stays set until takeAnswer() clears it.
    if (!asking_ || asking_->kind != Step::Kind::Lesson || answer_ || cancelled_)
        return;
    answer_ = fetchAgain;
    next_.start();
}

void PlanRun::acknowledge()
{
    if (!asking_ || asking_->kind != Step::Kind::Day || answer_ || cancelled_)
        return;
    // The value is not used for a day; setting answer_ marks the question as settled and blocks a
    // second acknowledgement.
    answer_ = false;
    next_.start();
}

void PlanRun::cancel()
{
    if (!running_ || cancelled_)
        return;
    // Set before the calls are cancelled. The handlers of both calls ignore a cancelled outcome,
    // so the plan is moved on below, by the lesson's end or by the timer.
    cancelled_ = true;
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
    // An open question keeps the plan alive even when the queue is empty, since it may concern the
    // last step. Cancelling overrides both and drops the question with the queue.
    if (cancelled_ || (!asking_ && steps_.isEmpty())) {
        running_ = false;
        steps_.clear();
        asking_.reset();
        answer_.reset();
        return emit planEnded();
    }
    // Started only by the answer while a question is open.
    if (asking_)
        return takeAnswer();
    take(steps_.takeFirst());
}

void PlanRun::take(const Step &step)
{
    switch (step.kind) {
    case Step::Kind::Day:
        // A day without a value cannot be requested, so it is reported with an empty cause and no
        // call is made.
        if (!step.day.hasValue)
            return ask(step, {Question::Kind::DayFailed, QString(), step.day, QString()});
        // Kept because dayAnswered() needs the grade, ticked text and day of the step, which has
        // already left the queue.
        day_ = step;
        return dayCall_.lessonData(step.day.value);
    case Step::Kind::Lesson:
        lessonGrade_ = step.grade;
        emit lessonStarted(step.contentId, step.label);
        if (hooks_.recorded(step.contentId, step.label))
            return ask(step, {Question::Kind::FetchAgain, step.label, {}, QString()});
        return decided(step, true);
    case Step::Kind::Fetch:
        lessonGrade_ = step.grade;
        return startFetch(step);
    }
}

void PlanRun::ask(const Step &step, const Question &question)
{
    // The question is recorded before the signal goes out, so that an answer given inside the slot
    // finds it open.
    asking_ = step;
    answer_.reset();
    emit this->question(question);
}

void PlanRun::takeAnswer()
{
    // Copied out first, because the resets destroy the originals and must come before the next
    // step can ask its own question.
    const Step step = *asking_;
    const bool fetchAgain = *answer_;
    asking_.reset();
    answer_.reset();
    // An acknowledged day has no more work, so the next step is taken directly, without another
    // turn of the timer.
    if (step.kind == Step::Kind::Day)
        return next();
    decided(step, fetchAgain);
}

void PlanRun::decided(const Step &step, bool fetch)
{
    if (!fetch) {
        emit lessonDone(PlanProgress::Result::Skipped, QString(), Outcome::success());
        return next_.start();
    }
    // Tested after the record check and the answer, so a dry run asks the same questions and
    // reports skipped lessons as Skipped.
    if (dryRun_) {
        emit lessonDone(PlanProgress::Result::Planned, QString(), Outcome::success());
        return next_.start();
    }
    startFetch(step);
}

// The day's lessons come next, before the days after it.
void PlanRun::dayAnswered(const PortalAnswer &answer)
{
    // Cancelled by cancel(), which takes the plan on.
    if (answer.outcome.cancelled())
        return;
    // Missing lesson data does not end the plan: once the question is acknowledged, the following
    // day is taken up.
    if (!answer.lessons)
        return ask(day_, {Question::Kind::DayFailed, QString(), day_.day, answer.outcome.cause});
    const QList<ListedLesson> picked =
        dayLessons(listedLessons(*answer.lessons, day_.grade), day_.tickedText, day_.all);
    // Prepending from the last to the first keeps the order: lessons A, B, C before a waiting day
    // D give A, B, C, D. When none is picked, the timer simply goes on to D.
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
    // The callback is stored before the lookup starts, so the answer has a place to go. One slot
    // is enough because one lesson runs at a time.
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
    // The signal comes from this very object, so it is deleted later rather than here, and
    // videoPath() can still be read below. With fetch_ now empty, cancel() uses the timer instead
    // of a finished lesson.
    done->deleteLater();
    // A late lookup answer must not reach the lesson that is going away.
    playAnswer_ = nullptr;
    if (!outcome.cancelled())
        emit lessonDone(outcome.ok() ? PlanProgress::Result::Fetched : PlanProgress::Result::Failed,
                        done->videoPath(), outcome);
    next_.start();
}

// The run is the context of each connection, so they end with it. The question signal is not
// passed on: a front end connects to that itself, or the plan waits at the first question.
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
