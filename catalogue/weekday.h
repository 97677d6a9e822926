#pragma once

#include <QString>
#include <optional>

// The weekday name (星期一 to 星期日) of a date written year-month-day: a
// four-digit year, one- or two-digit month and day, "-" between them and
// nothing around them. Nothing for a text that is no such Gregorian date.
std::optional<QString> weekDayName(const QString &date);
