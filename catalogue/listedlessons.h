#pragma once

#include "catalogue/lesson.h"
#include "catalogue/subjectkeys.h"

// A school-subject lesson of a day as the lesson list, the lesson index and
// the download plans see it.
struct ListedLesson {
    QString title;
    QString aspect; // cleaned
    QString author;
    QString contentId;
    QString label;
    SubjectKeys keys;
    LessonFacts facts;
};

// The lessons of `day` that pass the subject filter, in lesson-data order,
// each with its label (for the grade named `grade`) and its subject keys.
QList<ListedLesson> listedLessons(const LessonDay &day, const QString &grade);

// How many lessons left out of `day` as unreadable might have been listed:
// those whose title is unreadable or passes the subject filter, and each
// unreadable group.
int unlistedMalformed(const LessonDay &day);
