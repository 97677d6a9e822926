#pragma once

#include <QDate>
#include <QString>
#include <optional>

// The date that `text` writes year-month-day: a four-digit year, one- or
// two-digit month and day, "-" between them and nothing around them. Nothing
// for a text that is no such Gregorian date.
std::optional<QDate> readDate(const QString &text);

// The weekday name (星期一 to 星期日) of a date that readDate reads.
std::optional<QString> weekDayName(const QString &date);
