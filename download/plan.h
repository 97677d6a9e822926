#pragma once

#include "catalogue/lesson.h"
#include "catalogue/listedlessons.h"
#include "support/prompts.h"

#include <QString>
#include <functional>

// What a press of the download button does, decided from the grade, the day
// and the number of ticked boxes, tested in this order.
enum class PlanKind {
    NoGrade,       // notice only
    AllDaysAll,    // no day, no box: every lesson of every day
    ChosenDayAll,  // a day, no box: every lesson of the day
    AllDaysSome,   // no day, boxes: every day, ticked subjects (or all, see allDays)
    ChosenDaySome, // a day and boxes: the day's lessons of the ticked subjects
};

struct Plan {
    PlanKind kind;
    QString message; // the notice or question; empty when none is asked
    bool allLessons; // the all-days plans: every lesson, or only the ticked subjects
};

// The number of ticked boxes that counts as "all subjects" of a grade when no
// day is chosen.
int fullSelection(int gradeId);

Plan choosePlan(int gradeId, int comboIndex, int tickedCount);

// The lessons of the chosen day to fetch: all of them, or those whose subject
// key occurs in the ticked-box text.
LessonIndex chosenDayLessons(const LessonIndex &index, const QString &tickedText, bool all);

// The lessons of one day of an all-days plan.
QList<ListedLesson> dayLessons(const QList<ListedLesson> &lessons, const QString &tickedText,
                               bool all);

// What to do with the lessons the record holds, for the rest of one request.
enum class RecordedLessons { Ask, SkipAll, FetchAll };

// A lesson the record already holds: fetch it again or skip it. `decided`
// gets the decision and what is remembered from now on: at once when
// `remembered` already settles it, else once the user has answered the
// question asked through `prompts` (a Yes to All or No to All is remembered).
// The console line is written first.
void decideFetchAgain(RecordedLessons remembered, Prompts &prompts, const QString &label,
                      std::function<void(RecordedLessons remembered, bool again)> decided);
