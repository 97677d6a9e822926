#pragma once

#include <QStringList>
#include <vector>

// Which of the 29 subject boxes a grade offers, as its row of the
// availability table says it: either the boxes it leaves enabled, or the
// boxes it disables (in the order of disabling) with all others enabled.
struct GradeOffer {
    enum class Rule { Offers, Withholds } rule;
    std::vector<const char *> boxes;
};

const GradeOffer &gradeOffer(int gradeId);

// The object names of the boxes the grade leaves enabled, in box order.
QStringList offeredBoxes(int gradeId);
