/*
 * Lists the grade names and maps a text back to its grade id, which is the position in gradeTable.
 */
#include "catalogue/grades.h"

QStringList gradeNames()
{
    QStringList names;
    for (const Grade &grade : gradeTable)
        names << QString::fromUtf8(grade.name);
    return names;
}

std::optional<int> gradeFromText(const QString &text)
{
    // "十年级", "高一" and "9" all give 9; "09" gives nothing.
    for (int id = 0; id < gradeCount; ++id) {
        if (text == QString::fromUtf8(gradeTable[id].name) ||
            text == QString::fromUtf8(gradeTable[id].button) || text == QString::number(id))
            return id;
    }
    return std::nullopt;
}
