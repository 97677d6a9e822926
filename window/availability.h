#pragma once

#include <QList>

class QCheckBox;

// Resets the subject boxes for a grade: all of them enabled, all unticked,
// and those the grade does not offer disabled. `boxes` are the 29 subject
// boxes in box order. The unticks go through the boxes' own signals, so the
// selection empties itself as it would after a user's clicks.
void applyGrade(const QList<QCheckBox *> &boxes, int gradeId);
