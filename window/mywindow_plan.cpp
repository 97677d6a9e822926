#include "window/mywindow.h"

#include "download/plan.h"
#include "download/planrun.h"
#include "download/records.h"
#include "download/rootlock.h"

#include <algorithm>
#include <iterator>

namespace
{
// Restores its value when the scope ends, however it ends.
template <typename T> class Restore
{
public:
    Restore(T &field, T value) : field_(field), value_(value) {}
    ~Restore() { field_ = value_; }

private:
    T &field_;
    T value_;
};

// yes_to_all's values, in order.
constexpr RecordedLessons remembered[] = {RecordedLessons::Ask, RecordedLessons::SkipAll,
                                          RecordedLessons::FetchAll};
} // namespace

bool MyWindow::fetchAgainRemembered(const QString &label)
{
    RecordedLessons answer = remembered[yes_to_all];
    const bool again = fetchAgain(answer, prompts(), label);
    yes_to_all = int(std::find(std::begin(remembered), std::end(remembered), answer) -
                     std::begin(remembered));
    return again;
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
    Restore<int> resetAnswer(yes_to_all, 0);
    const Plan plan = choosePlan(grade_id, combox_index, list_yx.size());
    if (plan.kind == PlanKind::NoGrade) {
        prompts().notice(plan.message);
        return;
    }
    const bool allDays = plan.kind == PlanKind::AllDaysAll || plan.kind == PlanKind::AllDaysSome;
    // The grade's days, or the chosen day's lessons, did not load: what is
    // left from another grade or day is not fetched in their place.
    const bool loaded =
        allDays ? datesGrade_ == grade_id && !list_date.isEmpty() : indexGrade_ == grade_id;
    if (!loaded) {
        prompts().notice(QStringLiteral("获取失败~请重试"));
        return;
    }
    // Another copy of the program fetching into this root would share its
    // cache and record; a record that cannot be appended to would leave every
    // lesson fetched unrecorded.
    const RootLock rootLock(download_path);
    const QString refusal = rootLock.held() ? recordRefusal(download_path) : rootLock.refusal();
    if (!refusal.isEmpty()) {
        prompts().notice(refusal);
        return;
    }
    if (!plan.message.isEmpty() &&
        prompts().question(plan.message, QuestionButtons::YesNo) != Answer::Yes)
        return;

    // One download at a time: nothing that could start another or change the
    // grade, the day or the ticks takes input until this one ends.
    const QList<QWidget *> locked = {gbox_xd, gbox_xk, gbox_other, btn_qk, btn_down};
    for (QWidget *widget : locked)
        widget->setEnabled(false);
    if (allDays) {
        // The size of an all-days plan is known only day by day.
        plan_->begin(0);
        all_down(plan.allLessons);
    } else {
        const LessonIndex lessons = chosenDayLessons(dict_id, subject_to_str(), plan.allLessons);
        plan_->begin(lessons.size());
        plan_->lessons(lessons, grades.value(grade_id));
    }
    plan_->end();
    for (QWidget *widget : locked)
        widget->setEnabled(true);
}

void MyWindow::stopDownload()
{
    plan_->stop();
}
