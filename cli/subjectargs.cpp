#include "cli/subjectargs.h"

#include "catalogue/gradeoffers.h"
#include "catalogue/grades.h"
#include "catalogue/subjectchoice.h"
#include "catalogue/subjectnames.h"

#include <optional>

namespace
{
// Whether the grade offers `key`: its box is one the grade leaves enabled,
// or, for an edition that no box carries (数学苏教), its subject's box is.
bool offered(const QString &key, const QStringList &offers)
{
    const QString box = boxOfKey(key);
    if (!box.isEmpty())
        return offers.contains(box);
    for (const QString &subjectBox : offers)
        if (!editionBoxes(subjectBox).isEmpty() && key.startsWith(keyOfBox(subjectBox)))
            return true;
    return false;
}
} // namespace

QString readSubjects(const QStringList &texts, int grade, QStringList &boxes, QStringList &keys)
{
    const QStringList offers = offeredBoxes(grade);
    for (const QString &text : texts) {
        const std::optional<QString> key = subjectKeyOfText(text);
        if (!key || !offered(*key, offers))
            return QStringLiteral("%1没有科目 %2，可选的科目有：%3")
                .arg(gradeNames().value(grade), text.trimmed(),
                     subjectTexts(offers).join(QLatin1Char(' ')));
        const QString box = boxOfKey(*key);
        if (box.isEmpty())
            keys << *key;
        else if (!boxes.contains(box))
            boxes << box;
    }
    return QString();
}
