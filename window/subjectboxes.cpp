/*
 * Finds the subject boxes by object name and switches them in bulk, one after another in list
 * order.
 */
#include "window/subjectboxes.h"

#include "catalogue/boxkeys.h"

#include <QCheckBox>

QList<QCheckBox *> findSubjectBoxes(const QObject *window)
{
    QList<QCheckBox *> boxes;
    for (const BoxKey &entry : boxKeys) {
        auto *box = window->findChild<QCheckBox *>(QLatin1String(entry.box));
        // Every name in boxKeys must exist in the window, because the loops below use the pointers
        // unchecked.
        Q_ASSERT_X(box, "findSubjectBoxes", entry.box);
        boxes << box;
    }
    return boxes;
}

void enableBoxes(const QList<QCheckBox *> &boxes)
{
    for (QCheckBox *box : boxes)
        box->setEnabled(true);
}

void untickBoxes(const QList<QCheckBox *> &boxes)
{
    for (QCheckBox *box : boxes)
        box->setChecked(false);
}
