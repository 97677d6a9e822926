#pragma once

#include "catalogue/lesson.h"
#include "catalogue/listedlessons.h"

#include <QSet>

// What choosing a day shows and keeps: the numbered lesson list (with a last
// line saying how many lessons were left out as unreadable, when some were),
// the lesson index, and every subject key and base subject that a listed
// lesson carries.
struct DayListing {
    QString listText;
    LessonIndex index;
    QSet<QString> names;
};

DayListing dayListing(const QList<ListedLesson> &lessons, int leftOut);
