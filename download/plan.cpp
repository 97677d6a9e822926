/*
 * Decides what a download request covers, picks the matching lessons out of an index or a day's
 * list, and settles whether a recorded lesson is fetched again. Nothing is stored here: the
 * remembered choice goes in as an argument and comes back through the callback, so the caller has
 * to pass it in again for the next lesson.
 */
#include "download/plan.h"

#include "support/console.h"

namespace
{
// By grade id. Grades 0 and 1 offer 7 boxes but count 6 as all subjects, so
// ticking all 7 there takes the ticked-subjects plan.
constexpr int dict_date[] = {6, 6, 10, 10, 10, 10, 12, 15, 5, 11, 11};

const QString backHint = QStringLiteral("\n===>点击【No】返回修改。");
} // namespace

int fullSelection(int gradeId)
{
    // A grade outside the table gives -1, which no number of ticked boxes equals.
    return gradeId >= 0 && gradeId < int(std::size(dict_date)) ? dict_date[gradeId] : -1;
}

Plan choosePlan(int gradeId, int comboIndex, int tickedCount)
{
    // The grade is tested first because the later messages and fullSelection rely on it. A
    // comboIndex of 0 means that no day is chosen.
    if (gradeId == -1)
        return {PlanKind::NoGrade, QStringLiteral("下载前，请选择要下载的年级"), false};
    if (comboIndex == 0 && tickedCount == 0)
        return {PlanKind::AllDaysAll,
                QStringLiteral("日期和课程均未选择，将下载【%1年级】所有日期和所有课程。")
                        .arg(gradeId + 1) +
                    backHint,
                true};
    if (tickedCount == 0)
        return {PlanKind::ChosenDayAll,
                QStringLiteral("未选择任何课程，将下载对应日期内所有可下载课程。") + backHint,
                true};
    // Ticking as many boxes as fullSelection gives counts as everything: for gradeId 2, 10 ticks
    // set allLessons and 9 do not.
    if (comboIndex == 0)
        return {PlanKind::AllDaysSome,
                QStringLiteral("未选择日期，将下载所有日期已选课程。") + backHint,
                tickedCount == fullSelection(gradeId)};
    return {PlanKind::ChosenDaySome, QString(), false};
}

LessonIndex chosenDayLessons(const LessonIndex &index, const QString &tickedText, bool all)
{
    LessonIndex chosen;
    // The key is matched as a substring of the ticked text, after trimming; dayLessons compares
    // its key untrimmed.
    for (const IndexedLesson &lesson : index)
        if (all || tickedText.contains(lesson.subjectKey.trimmed()))
            chosen.append(lesson);
    return chosen;
}

QList<ListedLesson> dayLessons(const QList<ListedLesson> &lessons, const QString &tickedText,
                               bool all)
{
    QList<ListedLesson> chosen;
    for (const ListedLesson &lesson : lessons)
        if (all || tickedText.contains(lesson.keys.key))
            chosen.append(lesson);
    return chosen;
}

void decideFetchAgain(RecordedLessons remembered, Prompts &prompts, const QString &label,
                      std::function<void(RecordedLessons remembered, bool again)> decided)
{
    // Captures by value, since the answer may come after decideFetchAgain has returned.
    const auto decide = [label, decided](RecordedLessons remembered, bool again) {
        consoleLine((again ? QStringLiteral("重复下载：") : QStringLiteral("跳过已下载：")) +
                    label);
        decided(remembered, again);
    };
    if (remembered != RecordedLessons::Ask)
        return decide(remembered, remembered == RecordedLessons::FetchAll);
    prompts.ask(QStringLiteral("课程【%1】已下载。\n    点击【Yes】跳过下载。").arg(label),
                QuestionButtons::YesToAllYesNoNoToAll, [decide](Answer answer) {
                    // A plain Yes or No settles this lesson only: Ask is kept, so the next
                    // recorded lesson is asked about again.
                    const RecordedLessons kept =
                        answer == Answer::YesToAll  ? RecordedLessons::SkipAll
                        : answer == Answer::NoToAll ? RecordedLessons::FetchAll
                                                    : RecordedLessons::Ask;
                    // Yes means skip, hence the negation: an answer other than the two Yes ones
                    // fetches the lesson again.
                    decide(kept, answer != Answer::YesToAll && answer != Answer::Yes);
                });
}
