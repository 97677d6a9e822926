#include "catalogue/listedlessons.h"

#include "catalogue/lessonnaming.h"

QList<ListedLesson> listedLessons(const LessonDay &day, const QString &grade)
{
    QList<ListedLesson> listed;
    for (const Lesson &lesson : day.lessons) {
        if (!subSubject(lesson.title))
            continue;
        const QString aspect = cleanAspect(lesson.aspect);
        listed.append(
            {lesson.title, aspect, lesson.author, lesson.contentId,
             lessonLabel(day.date, grade, lesson.title, aspect, lesson.author, lesson.contentId),
             subjectNameFormat(lesson.title + aspect)});
    }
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
