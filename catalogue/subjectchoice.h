#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Subject choices made by box: which box carries a subject key, which boxes
// a chosen day leaves enabled, and what ticking boxes selects. Boxes are
// named by their object names (cb_sx_rj).

// The box whose subject key is `key` (数学人教 -> cb_sx_rj); empty for none.
QString boxOfKey(const QString &key);

// The subject key of a box; empty for a name that is no subject box.
QString keyOfBox(const QString &box);

// The edition boxes under a subject box, in box order: the boxes whose key
// starts with the subject box's key and is longer. Empty for other boxes.
QStringList editionBoxes(const QString &box);

// The boxes that a chosen day leaves enabled, in box order: those whose key
// is the subject key or the base subject of a listed lesson (`names`).
QStringList dayBoxes(const QSet<QString> &names);

// The selection that ticking `boxes` one after the other leaves, where only
// the boxes in `enabled` take a tick: an edition or stand-alone box enters
// once; a subject box brings its enabled edition boxes, in box order, and
// never enters itself.
QStringList tickedBoxes(const QStringList &boxes, const QStringList &enabled);
