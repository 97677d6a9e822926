/*
 * Answers portal requests from a small fixed catalogue held in memory. portalReply works in three
 * stages that feed one another: a grade's date page offers day values, a day value fetches that
 * day's lessons as JSON, and a lesson's content id fetches the address of its playlist. Nothing is
 * stored between requests, because values and ids are computed from the grade, day and lesson
 * numbers.
 */
#include "tools/samplelessons.h"

#include "catalogue/portalrequests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace sample
{
namespace
{
const char *const days[] = {"2020-03-02", "2020-03-03", "2020-03-04"};
constexpr int dayCount = 3;

struct SampleLesson {
    const char *title;
    const char *aspect;
};
// Titles as the portal writes them: subject, edition in full-width brackets, topic.
const SampleLesson lessons[] = {
    {"语文", "（部编版）古诗二首"},
    {"数学", "（人教版）认识图形"},
    {"道德与法治", "（部编版）我们的班级"},
    {"音乐", "欣赏：春天来了"},
};

QString dayValue(int grade, int day)
{
    return QStringLiteral("/clt4/sample/g%1/d%2/jydata.json").arg(grade).arg(day);
}

// Packs the numbers into decimal digits that videoOf takes apart again: grade 2, day 1, lesson 3
// gives 90002013. Day and lesson must each stay below 10, or they would spill into the next digit.
QString contentId(int grade, int day, int lesson)
{
    return QString::number(90000000 + grade * 1000 + day * 10 + lesson);
}

QByteArray datePage(int grade)
{
    QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                                  "<body><select name=\"date\">");
    for (int day = 0; day < dayCount; ++day)
        html += QStringLiteral("<option value=\"%1\">%2</option>")
                    .arg(dayValue(grade, day), QLatin1String(days[day]));
    html += QStringLiteral("</select></body></html>");
    return html.toUtf8();
}

// Finds the day by rebuilding each known value and comparing, so a value that datePage does not
// offer yields nothing.
std::optional<QByteArray> lessonData(const QString &value)
{
    for (int grade = 0; grade < 11; ++grade) {
        for (int day = 0; day < dayCount; ++day) {
            if (dayValue(grade, day) != value)
                continue;
            QJsonArray group;
            for (int i = 0; i < int(std::size(lessons)); ++i) {
                group.append(
                    QJsonObject{{QStringLiteral("title"), QString::fromUtf8(lessons[i].title)},
                                {QStringLiteral("aspect"), QString::fromUtf8(lessons[i].aspect)},
                                {QStringLiteral("author"), QStringLiteral("示例教师")},
                                {QStringLiteral("contentId"), contentId(grade, day, i)}});
            }
            const QJsonObject root{
                {QStringLiteral("date"), QLatin1String(days[day])},
                {QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("data"), group}}}}};
            return QJsonDocument(root).toJson(QJsonDocument::Compact);
        }
    }
    return std::nullopt;
}

// Empty both for a target of another kind and for a missing value; portalReply treats the two
// alike.
QByteArray queryValue(const QByteArray &target, const QByteArray &prefix)
{
    return target.startsWith(prefix) ? target.mid(prefix.size()) : QByteArray();
}
} // namespace

// Reads day and lesson from the last two digits: 90002013 gives day 1 and lesson 3, so (1 * 4 + 3
// + 2) % 5 = 4. A character that is no digit counts as 0, which keeps the result a valid video
// number.
int videoOf(const QString &contentId)
{
    const int day = contentId.right(2).left(1).toInt();
    const int lesson = contentId.right(1).toInt();
    return (day * 4 + lesson + 2) % videoCount;
}

std::optional<Reply> portalReply(const QByteArray &target, const QString &mediaBase)
{
    for (int grade = 0; grade < 11; ++grade)
        if (target == datePageTarget(grade))
            return Reply{"text/html; charset=utf-8", datePage(grade)};

    // A target built with an empty value serves as the prefix, which needs the value to stand last
    // in the target.
    const QByteArray value = queryValue(target, lessonDataTarget(QString()));
    if (!value.isEmpty()) {
        if (auto body = lessonData(QString::fromUtf8(QByteArray::fromPercentEncoding(value))))
            return Reply{"application/json; charset=utf-8", *body};
        return std::nullopt;
    }
    const QByteArray id = queryValue(target, playTarget(QString()));
    if (!id.isEmpty()) {
        const QString url = QStringLiteral("%1/video%2/lesson.mp4.m3u8")
                                .arg(mediaBase)
                                .arg(videoOf(QString::fromLatin1(id)));
        const QJsonObject root{
            {QStringLiteral("code"), 0},
            {QStringLiteral("info"), QJsonObject{{QStringLiteral("playurl"), url}}}};
        return Reply{"application/json", QJsonDocument(root).toJson(QJsonDocument::Compact)};
    }
    return std::nullopt;
}

} // namespace sample
