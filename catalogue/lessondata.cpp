/*
 * Turns the JSON text of a day into a LessonDay in one pass over its groups. Groups and positions
 * are numbered from 1 as they are met, each array element goes through lessonFrom, and the result
 * lands in either the lessons or the malformed list, so no element disappears unnoticed. Whatever
 * is left out is printed at that moment, even when the whole day is rejected at the end.
 */
#include "catalogue/lessondata.h"

#include "support/console.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace
{
// The text members of a lesson, with what a user reads for each.
struct LessonMember {
    const char *name;
    const char *shownAs;
};
// The row order matters: lessonFrom takes the title from index 0 and the content id from index 3,
// and fills Lesson in this sequence. A row moved or inserted here would put texts into the wrong
// members.
const LessonMember lessonMembers[] = {
    {"title", "标题"}, {"aspect", "课题"}, {"author", "教师"}, {"contentId", "内容编号"}};

// Text from the portal on one console line: no control characters, bounded.
QString shown(const QString &text)
{
    QString line = text.left(80);
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char(' ');
    return line;
}

void reportLeftOut(const MalformedLesson &lesson, const QString &problem)
{
    QString line = QStringLiteral("课程数据有误，未列出：第%1组").arg(lesson.group);
    // Group 2, position 3 reads 第2组第3节; position 0 stands for a whole group, so only 第2组 is
    // written.
    if (lesson.position > 0)
        line += QStringLiteral("第%1节").arg(lesson.position);
    line += QStringLiteral("（%1）").arg(problem);
    if (!lesson.title.isEmpty())
        line += QStringLiteral("，标题：") + shown(lesson.title);
    if (!lesson.contentId.isEmpty())
        line += QStringLiteral("，内容编号：") + shown(lesson.contentId);
    consoleLine(line, ConsoleKind::Problem);
}

// The lesson, or what can be read of it and what is wrong with it.
std::optional<Lesson> lessonFrom(const QJsonValue &value, MalformedLesson &leftOut,
                                 QString &problem)
{
    if (!value.isObject()) {
        problem = QStringLiteral("不是对象");
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    QStringList text;
    QStringList missing;
    for (const LessonMember &member : lessonMembers) {
        // An absent member gives an undefined value, which is no string and converts to empty
        // text. Absent and wrongly typed members are therefore both listed as missing, while an
        // empty string counts as present.
        const QJsonValue field = object.value(QLatin1String(member.name));
        text << field.toString();
        if (!field.isString())
            missing << QString::fromUtf8(member.shownAs);
    }
    // Filled before the check below, so that a rejected lesson can still be named by what was
    // readable.
    leftOut.title = text.at(0);
    leftOut.contentId = text.at(3);
    if (!missing.isEmpty()) {
        problem = QStringLiteral("缺少") + missing.join(QStringLiteral("、"));
        return std::nullopt;
    }
    return Lesson{text.at(0), text.at(1), text.at(2), text.at(3)};
}
} // namespace

std::optional<LessonDay> readLessonData(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that does not parse leaves a null document with an empty object; both lookups then fail
    // the type check below, which covers parse errors too.
    const QJsonObject top = document.object();
    const QJsonValue date = top.value(QLatin1String("date"));
    const QJsonValue groups = top.value(QLatin1String("data"));
    if (!date.isString() || !groups.isArray())
        return std::nullopt;
    LessonDay day;
    day.date = date.toString();
    int groupNumber = 0;
    for (const QJsonValue &group : groups.toArray()) {
        ++groupNumber;
        const QJsonValue lessons = group.toObject().value(QLatin1String("data"));
        if (!lessons.isArray()) {
            day.malformed.append({groupNumber, 0, QString(), QString()});
            reportLeftOut(day.malformed.last(), QStringLiteral("没有课程列表"));
            continue;
        }
        int position = 0;
        for (const QJsonValue &value : lessons.toArray()) {
            // The position advances for unreadable lessons as well, so it is the place in the
            // portal's array, not among the lessons kept.
            MalformedLesson leftOut{groupNumber, ++position, QString(), QString()};
            QString problem;
            if (const std::optional<Lesson> lesson = lessonFrom(value, leftOut, problem)) {
                day.lessons.append(*lesson);
                continue;
            }
            day.malformed.append(leftOut);
            reportLeftOut(leftOut, problem);
        }
    }
    if (day.lessons.isEmpty() && !day.malformed.isEmpty())
        return std::nullopt;
    return day;
}
