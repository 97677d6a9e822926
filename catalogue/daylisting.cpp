#include "catalogue/daylisting.h"

DayListing dayListing(const QList<ListedLesson> &lessons, int leftOut)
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
        listing.index.append({lesson.keys.key, lesson.contentId, lesson.label, lesson.facts});
    }
    if (leftOut > 0)
        listing.listText += QStringLiteral("（另有%1项课程数据有误，未列出）\n").arg(leftOut);
    return listing;
}
