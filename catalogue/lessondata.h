#pragma once

#include "catalogue/lesson.h"

#include <optional>

// Reads a day's lesson data: the top-level string `date` and, from the
// top-level array `data`, each group's `data` array of lessons.
// Fails when the text is not JSON, has no `data` array or no `date` string.
// A lesson that is no object or lacks one of its four string members, and a
// group that is no object or has no `data` array, is left out: the rest of
// the day stays usable. Each one left out is kept in `malformed` and named in
// a console line. A day with lessons left out and none read fails too.
std::optional<LessonDay> readLessonData(const QString &text);
