#include "catalogue/weekday.h"

#include <QDate>
#include <QRegularExpression>

std::optional<QString> weekDayName(const QString &date)
{
    // QDate's own parser is lenient about what surrounds the fields, so the
    // shape is checked first.
    static const QRegularExpression shape(QStringLiteral("\\A[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}\\z"));
    if (!shape.match(date).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-M-d"));
    if (!day.isValid())
        return std::nullopt;
    static const char *const names[] = {"星期一", "星期二", "星期三", "星期四",
                                        "星期五", "星期六", "星期日"};
    return QString::fromUtf8(names[day.dayOfWeek() - 1]);
}
