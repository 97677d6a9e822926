#pragma once

#include <QString>
#include <QStringList>
#include <iterator>
#include <optional>

// The grades by grade id (0 to 10): the name that folders, labels and the
// window use, and the text of the grade's button where it differs (高一, 高二).
struct Grade {
    const char *name;
    const char *button;
};

inline constexpr Grade gradeTable[] = {
    {"一年级", "一年级"}, {"二年级", "二年级"}, {"三年级", "三年级"}, {"四年级", "四年级"},
    {"五年级", "五年级"}, {"六年级", "六年级"}, {"七年级", "七年级"}, {"八年级", "八年级"},
    {"九年级", "九年级"}, {"十年级", "高一"},   {"十一年级", "高二"},
};

inline constexpr int gradeCount = int(std::size(gradeTable));

// The grade names in grade id order.
QStringList gradeNames();

// The grade id that `text` names: a grade name, a button's text or the id
// itself in decimal. Nothing for any other text.
std::optional<int> gradeFromText(const QString &text);
