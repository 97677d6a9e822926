#pragma once

#include <QList>

class QCheckBox;
class QObject;

// The window's 29 subject boxes, found by object name, in the box order of
// boxKeys (every subject box directly before its edition boxes).
QList<QCheckBox *> findSubjectBoxes(const QObject *window);

// Enables each box, in the sequence's order.
void enableBoxes(const QList<QCheckBox *> &boxes);

// Unticks each box, in the sequence's order. Every change goes through the
// boxes' own signals, so the selection and the counts follow.
void untickBoxes(const QList<QCheckBox *> &boxes);
