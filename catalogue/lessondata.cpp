#include "catalogue/lessondata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{
std::optional<Lesson> lessonFrom(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue title = object.value(QLatin1String("title"));
    const QJsonValue aspect = object.value(QLatin1String("aspect"));
    const QJsonValue author = object.value(QLatin1String("author"));
    const QJsonValue contentId = object.value(QLatin1String("contentId"));
    if (!title.isString() || !aspect.isString() || !author.isString() || !contentId.isString())
        return std::nullopt;
    return Lesson{title.toString(), aspect.toString(), author.toString(), contentId.toString()};
}
} // namespace

std::optional<LessonDay> readLessonData(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject top = document.object();
    const QJsonValue date = top.value(QLatin1String("date"));
    const QJsonValue groups = top.value(QLatin1String("data"));
    if (!date.isString() || !groups.isArray())
        return std::nullopt;
    LessonDay day;
    day.date = date.toString();
    for (const QJsonValue &group : groups.toArray()) {
        const QJsonValue lessons = group.toObject().value(QLatin1String("data"));
        if (!group.isObject() || !lessons.isArray())
            return std::nullopt;
        for (const QJsonValue &value : lessons.toArray()) {
            const std::optional<Lesson> lesson = lessonFrom(value);
            if (!lesson)
                return std::nullopt;
            day.lessons.append(*lesson);
        }
    }
    return day;
}
