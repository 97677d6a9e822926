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

// What a lesson is, as the portal gave it (texts unchanged), for its video
// to say of itself. A text the portal did not give is empty.
struct LessonFacts {
    QString date;  // the teaching day
    QString grade; // the grade's name
    QString title;
    QString aspect; // as given, not cleaned
    QString author;
    QString contentId;
    QString subject;    // the base subject (数学)
    QString edition;    // of the subject key (人教 of 数学人教); empty when it names none
    int position = 0;   // on its day's lesson list, from 1; 0 when not known
    int dayLessons = 0; // lessons on that list
};

// One lesson of the chosen day, as the download of that day walks them.
struct IndexedLesson {
    QString subjectKey;
    QString contentId;
    QString label;
    LessonFacts facts;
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

// A lesson of a day's lesson data that could not be read whole, with what
// could be read of it. A group that is no object or holds no lesson array
// stands for its lessons as one entry, with position 0.
struct MalformedLesson {
    int group;         // from 1, in the day's order
    int position;      // from 1 within the group; 0 for the whole group
    QString title;     // empty when it was no string
    QString contentId; // empty when it was no string
};

// A day's lesson data: its date and every lesson of every group, in order,
// and the lessons left out because they could not be read.
struct LessonDay {
    QString date;
    QList<Lesson> lessons;
    QList<MalformedLesson> malformed;
};
