#pragma once

#include <QCheckBox>
#include <QList>

class QObject;

// The signal of every change of a box's check state, by the user or by code
// (Qt 6.7 gave it a new name and deprecated the old one).
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
inline constexpr auto checkStateChanged = &QCheckBox::checkStateChanged;
#else
inline constexpr auto checkStateChanged = &QCheckBox::stateChanged;
#endif

// The window's 29 subject boxes, found by object name, in the box order of
// boxKeys (every subject box directly before its edition boxes).
QList<QCheckBox *> findSubjectBoxes(const QObject *window);

// Enables each box, in the sequence's order.
void enableBoxes(const QList<QCheckBox *> &boxes);

// Unticks each box, in the sequence's order. Every change goes through the
// boxes' own signals, so the selection and the counts follow.
void untickBoxes(const QList<QCheckBox *> &boxes);
