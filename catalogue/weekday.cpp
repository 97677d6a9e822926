#include "catalogue/weekday.h"

#include <QRegularExpression>

std::optional<QDate> readDate(const QString &text)
{
    // QDate's own parser is lenient about what surrounds the fields, so the
    // shape is checked first.
    static const QRegularExpression shape(QStringLiteral("\\A[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}\\z"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-M-d"));
    if (!day.isValid())
        return std::nullopt;
    return day;
}

std::optional<QString> weekDayName(const QString &date)
{
    const std::optional<QDate> day = readDate(date);
    if (!day)
        return std::nullopt;
    static const char *const names[] = {"星期一", "星期二", "星期三", "星期四",
                                        "星期五", "星期六", "星期日"};
    return QString::fromUtf8(names[day->dayOfWeek() - 1]);
}
