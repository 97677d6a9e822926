#pragma once

#include <QList>
#include <QString>

// One teaching day of a grade's date page: the option's text (the date) and
// its value attribute, the parameter of the lesson data request.
struct DateEntry {
    QString text;
    QString value;
    bool hasValue = true; // an option without a value attribute has nothing to request
};

// One lesson of the chosen day, as the download of that day walks them.
struct IndexedLesson {
    QString subjectKey;
    QString contentId;
    QString label;
};

// Every listed lesson of the chosen day, once, in lesson-list order.
using LessonIndex = QList<IndexedLesson>;

// One lesson of a day's lesson data, its four members as the portal wrote them.
struct Lesson {
    QString title;
    QString aspect;
    QString author;
    QString contentId;
};

// A day's lesson data: its date and every lesson of every group, in order.
struct LessonDay {
    QString date;
    QList<Lesson> lessons;
};
