#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The subject key that a text a user types names: a key (数学人教), a box's
// text (道法/思政), a subject as lesson titles write it (道德与法治), a subject
// with its edition as the boxes show it (数学人教版, 数学北师大), or a key with
// an edition that has no box (数学苏教). Nothing for any other text.
std::optional<QString> subjectKeyOfText(const QString &text);

// What subjectKeyOfText() takes, for a refusal: the key of each of `boxes`
// (of every box when none are named), in box order, with its text where the
// box shows another: 道德(道法/思政).
QStringList subjectTexts(const QStringList &boxes = QStringList());
