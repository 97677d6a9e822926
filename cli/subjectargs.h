#pragma once

#include <QString>
#include <QStringList>

// The subjects a user names for a grade, as a box, a title or a listing shows
// them: those with a box go to `boxes` (each once, in the order given), an
// edition that no box carries to `keys`. A text that names no subject, or a
// subject the grade does not offer, is refused with the grade's own
// subjects; the refusal is returned, empty when every text was taken.
QString readSubjects(const QStringList &texts, int grade, QStringList &boxes, QStringList &keys);
