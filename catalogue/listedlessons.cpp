/*
 * Filters a day's lessons by title and derives the label, keys and facts of each one kept. Label
 * and keys are built from the cleaned aspect, while the facts keep it as given. The size of the
 * list is known only after the filter has run, so a second pass writes it into the facts.
 */
#include "catalogue/listedlessons.h"

#include "catalogue/lessonnaming.h"

namespace
{
// The edition a subject key names after its base subject (人教 of 数学人教).
QString editionOf(const SubjectKeys &keys)
{
    // A key equal to its base, such as 语文, leaves an empty edition.
    return keys.key.startsWith(keys.base) ? keys.key.mid(keys.base.size()) : QString();
}
} // namespace

QList<ListedLesson> listedLessons(const LessonDay &day, const QString &grade)
{
    QList<ListedLesson> listed;
    for (const Lesson &lesson : day.lessons) {
        if (!subSubject(lesson.title))
            continue;
        const QString aspect = cleanAspect(lesson.aspect);
        const SubjectKeys keys = subjectNameFormat(lesson.title + aspect);
        // The size is taken before the append, so the first listed lesson gets position 1 and
        // filtered lessons use up no number.
        const LessonFacts facts{day.date,      grade,           lesson.title,
                                lesson.aspect, lesson.author,   lesson.contentId,
                                keys.base,     editionOf(keys), int(listed.size()) + 1};
        listed.append(
            {lesson.title, aspect, lesson.author, lesson.contentId,
             lessonLabel(day.date, grade, lesson.title, aspect, lesson.author, lesson.contentId),
             keys, facts});
    }
    for (ListedLesson &lesson : listed)
        lesson.facts.dayLessons = int(listed.size());
    return listed;
}

int unlistedMalformed(const LessonDay &day)
{
    int count = 0;
    for (const MalformedLesson &lesson : day.malformed)
        if (lesson.title.isEmpty() || subSubject(lesson.title))
            ++count;
    return count;
}
