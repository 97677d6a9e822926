#include "catalogue/daylisting.h"

DayListing dayListing(const QList<ListedLesson> &lessons)
{
    DayListing listing;
    int number = 0;
    for (const ListedLesson &lesson : lessons) {
        listing.listText +=
            QStringLiteral("%1:%2-%3\n").arg(++number).arg(lesson.title, lesson.aspect);
        listing.names.insert(lesson.keys.key);
        listing.names.insert(lesson.keys.base);
        // Every lesson stays in the index, also several under one key, so a
        // download of the day fetches each of them.
        listing.index.append({lesson.keys.key, lesson.contentId, lesson.label});
    }
    return listing;
}
