#include "window/mywindow.h"

#include "download/plan.h"
#include "download/planrun.h"
#include "download/records.h"
#include "download/rootlock.h"
#include "window/progressview.h"
#include "window/rundetails.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{
// yes_to_all's values, in order.
constexpr RecordedLessons remembered[] = {RecordedLessons::Ask, RecordedLessons::SkipAll,
                                          RecordedLessons::FetchAll};
} // namespace

void MyWindow::planQuestion(const PlanRun::Question &question)
{
    if (question.kind == PlanRun::Question::Kind::DayFailed)
        return prompts().tell(QStringLiteral("获取失败~请重试"), question.why,
                              [this] { plan_->acknowledge(); });
    decideFetchAgain(remembered[yes_to_all], prompts(), question.label,
                     [this](RecordedLessons kept, bool again) {
                         yes_to_all =
                             int(std::find(std::begin(remembered), std::end(remembered), kept) -
                                 std::begin(remembered));
                         plan_->answer(again);
                     });
}

void MyWindow::get_m3u8(const QString &contentId, const QString &title, const QString &grade)
{
    plan_->fetch(contentId, title, grade);
}

void MyWindow::down_message_box(const QString &contentId, const QString &subject_name,
                                const QString &grade)
{
    plan_->lesson(contentId, subject_name, grade);
}

void MyWindow::all_down(bool flag)
{
    plan_->allDays(datesGrade_ == grade_id ? list_date : QList<DateEntry>(), grades.value(grade_id),
                   subject_to_str(), flag);
}

void MyWindow::download_subjcet()
{
    const Plan plan = choosePlan(grade_id, combox_index, list_yx.size());
    if (plan.kind == PlanKind::NoGrade) {
        prompts().notice(plan.message);
        yes_to_all = 0;
        return;
    }
    const bool allDays = plan.kind == PlanKind::AllDaysAll || plan.kind == PlanKind::AllDaysSome;
    // The grade's days, or the chosen day's lessons, did not load: what is
    // left from another grade or day is not fetched in their place.
    const bool loaded =
        allDays ? datesGrade_ == grade_id && !list_date.isEmpty() : indexGrade_ == grade_id;
    if (!loaded) {
        prompts().notice(QStringLiteral("获取失败~请重试"));
        yes_to_all = 0;
        return;
    }
    // Another copy of the program fetching into this root would share its
    // cache and record; a record that cannot be appended to would leave every
    // lesson fetched unrecorded. The lock is held while the plan runs.
    rootLock_ = std::make_unique<RootLock>(download_path);
    Outcome ready = rootLock_->acquire();
    if (ready.ok())
        ready = checkRecord(download_path);
    if (!ready.ok()) {
        prompts().notice(ready.cause);
        return planEnded();
    }
    if (!plan.message.isEmpty() &&
        prompts().question(plan.message, QuestionButtons::YesNo) != Answer::Yes)
        return planEnded();

    // One download at a time: nothing that could start another or change the
    // grade, the day or the ticks takes input until this one ends.
    for (QWidget *widget : std::as_const(locked_))
        widget->setEnabled(false);
    if (allDays) {
        // The size of an all-days plan is known only day by day.
        startPlan(0);
        all_down(plan.allLessons);
    } else {
        const LessonIndex lessons = chosenDayLessons(dict_id, subject_to_str(), plan.allLessons);
        startPlan(lessons.size());
        plan_->lessons(lessons, grades.value(grade_id));
    }
}

void MyWindow::startPlan(int lessons)
{
    PlanRun::Hooks hooks;
    hooks.recorded = [this](const QString &contentId, const QString &label) {
        return is_id(contentId, label);
    };
    plan_ = std::make_unique<PlanRun>(network_, settings_, download_path, std::move(hooks));
    observePlan(*plan_, *details_);
    observePlan(*plan_, *progressView_);
    connect(plan_.get(), &PlanRun::question, this, &MyWindow::planQuestion);
    connect(plan_.get(), &PlanRun::planEnded, this, &MyWindow::planEnded);
    plan_->begin(lessons);
}

void MyWindow::planEnded()
{
    // A question of a cancelled plan is no longer asked.
    prompts().withdraw();
    yes_to_all = 0;
    rootLock_.reset();
    for (QWidget *widget : std::as_const(locked_))
        widget->setEnabled(true);
    if (closeWhenEnded_) {
        closeWhenEnded_ = false;
        close();
    }
}

bool MyWindow::downloading() const
{
    return plan_ && plan_->running();
}

void MyWindow::stopPlan()
{
    if (downloading())
        plan_->cancel();
}

bool MyWindow::closeWhenStopped()
{
    if (!downloading())
        return true;
    closeWhenEnded_ = true;
    plan_->cancel();
    return false;
}
