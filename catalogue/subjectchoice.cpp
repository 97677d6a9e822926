/*
 * Translates between boxes and subject keys by scanning the boxKeys table. Lists of editions and
 * of enabled boxes come out in table order, while tickedBoxes follows the order of its input and
 * uses editionBoxes to tell subject boxes from the rest.
 */
#include "catalogue/subjectchoice.h"

#include "catalogue/boxkeys.h"

QString boxOfKey(const QString &key)
{
    for (const BoxKey &entry : boxKeys) {
        if (key == QString::fromUtf8(entry.key))
            return QLatin1String(entry.box);
    }
    return QString();
}

QString keyOfBox(const QString &box)
{
    for (const BoxKey &entry : boxKeys) {
        if (box == QLatin1String(entry.box))
            return QString::fromUtf8(entry.key);
    }
    return QString();
}

QStringList editionBoxes(const QString &box)
{
    const QString key = keyOfBox(box);
    QStringList editions;
    for (const BoxKey &entry : boxKeys) {
        const QString other = QString::fromUtf8(entry.key);
        // An unknown box has an empty key, which every key starts with, so it is ruled out first.
        // The last test keeps the subject box itself out: 数学 matches 数学人教 but not 数学.
        if (!key.isEmpty() && other.startsWith(key) && other != key)
            editions << QLatin1String(entry.box);
    }
    return editions;
}

QStringList dayBoxes(const QSet<QString> &names)
{
    QStringList enabled;
    for (const BoxKey &entry : boxKeys) {
        if (names.contains(QString::fromUtf8(entry.key)))
            enabled << QLatin1String(entry.box);
    }
    return enabled;
}

QStringList tickedBoxes(const QStringList &boxes, const QStringList &enabled)
{
    QStringList ticked;
    for (const QString &box : boxes) {
        if (!enabled.contains(box))
            continue;
        const QStringList editions = editionBoxes(box);
        // All editions count here, enabled or not, so a subject box whose editions are all
        // disabled adds nothing instead of entering itself.
        if (editions.isEmpty() && !ticked.contains(box))
            ticked << box;
        for (const QString &edition : editions) {
            if (enabled.contains(edition) && !ticked.contains(edition))
                ticked << edition;
        }
    }
    return ticked;
}
