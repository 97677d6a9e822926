/*
 * Loads a grade's days from the portal into the date box, then a chosen day's lessons into the
 * list and the subject boxes. rbclicked fills list_date and select_data reads it by row, so the
 * box and the list must keep the same order. datesGrade_ and indexGrade_ tell which grade the
 * loaded days and lessons belong to.
 */
#include "window/mywindow.h"

#include "catalogue/boxkeys.h"
#include "catalogue/daylisting.h"
#include "catalogue/subjectchoice.h"
#include "catalogue/weekday.h"
#include "window/portalwait.h"

#include <utility>

namespace
{
const QString connectionError = QStringLiteral("链接错误");
const QString fetchFailed = QStringLiteral("获取失败~请重试");
} // namespace

std::optional<QString> MyWindow::get_week_day(const QString &date)
{
    return weekDayName(date);
}

void MyWindow::rbclicked()
{
    downEdit->clear();
    combox_index = 0;
    grade_id = btn_group->checkedId();
    PortalAnswer answer;
    {
        PortalWait wait(statusbar);
        answer = portal().datePage(grade_id);
    }
    // On failure the old days and datesGrade_ stay while grade_id is already the new grade; that
    // mismatch keeps select_data from requesting with old days.
    if (!answer.days) {
        prompts().notice(connectionError, answer.outcome.cause);
        return;
    }
    list_date = *answer.days;
    datesGrade_ = grade_id;
    combox_date->clear();
    combox_date->addItem(QStringLiteral("请选择"));
    if (list_date.isEmpty()) {
        prompts().notice(QStringLiteral("请勿快速点击"));
        return;
    }
    for (const DateEntry &entry : std::as_const(list_date)) {
        const std::optional<QString> weekday = get_week_day(entry.text);
        if (!weekday) {
            prompts().notice(connectionError);
            return;
        }
        combox_date->addItem(entry.text + QLatin1Char(' ') + *weekday);
    }
}

void MyWindow::select_data(int index)
{
    combox_index = index;
    if (index <= 0 || index > list_date.size())
        return;
    // Row 0 is the prompt, so row 3 stands for list_date.at(2).
    const DateEntry entry = list_date.at(index - 1);
    PortalAnswer answer;
    // Without a value, or with another grade's days, no request is sent and the default answer
    // goes to the check below.
    if (entry.hasValue && datesGrade_ == grade_id) {
        PortalWait wait(statusbar);
        answer = portal().lessonData(entry.value);
    }
    if (!answer.lessons) {
        // The index keeps its lessons but no longer stands for the chosen day.
        indexGrade_ = -1;
        prompts().notice(fetchFailed, answer.outcome.cause);
        return;
    }
    const DayListing listing = dayListing(listedLessons(*answer.lessons, grades.value(grade_id)),
                                          unlistedMalformed(*answer.lessons));
    dict_id = listing.index;
    indexGrade_ = grade_id;
    downEdit->setPlainText(listing.listText);

    // Enable everything first: the loop below only disables, so a box switched off for the
    // previous day would otherwise stay off.
    hui_kexuan(subject_boxes);
    const QStringList enabled = dayBoxes(listing.names);
    for (const BoxKey &entry : boxKeys) {
        if (enabled.contains(QLatin1String(entry.box)))
            continue;
        auto *box = findChild<QCheckBox *>(QLatin1String(entry.box));
        box->setEnabled(false);
        // Unticking runs the ordinary tick handling, which keeps the selection right.
        if (box->checkState() != Qt::Unchecked)
            box->setChecked(false);
    }
}
