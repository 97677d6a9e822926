/*
 * Puts the subject boxes into the state a grade calls for. enableBoxes first undoes what the
 * previous grade disabled, then the grade's rule decides whether its list names the boxes to keep
 * or the boxes to disable. Boxes are matched by object name.
 */
#include "window/availability.h"

#include "catalogue/gradeoffers.h"
#include "window/subjectboxes.h"

#include <QCheckBox>

namespace
{
bool listed(const GradeOffer &offer, const QCheckBox *box)
{
    for (const char *name : offer.boxes) {
        if (box->objectName() == QLatin1String(name))
            return true;
    }
    return false;
}
} // namespace

void applyGrade(const QList<QCheckBox *> &boxes, int gradeId)
{
    enableBoxes(boxes);
    const GradeOffer &offer = gradeOffer(gradeId);
    if (offer.rule == GradeOffer::Rule::Offers) {
        // Each box is unticked before it is disabled, one box after the other.
        for (QCheckBox *box : boxes) {
            box->setChecked(false);
            if (!listed(offer, box))
                box->setEnabled(false);
        }
        return;
    }
    // Here the list names the boxes to disable, and unticking follows once that is done.
    for (const char *name : offer.boxes) {
        for (QCheckBox *box : boxes) {
            if (box->objectName() == QLatin1String(name))
                box->setEnabled(false);
        }
    }
    untickBoxes(boxes);
}
