#pragma once

#include "catalogue/lesson.h"

#include <optional>

// Reads a day's lesson data: the top-level string `date` and, from the
// top-level array `data`, each group's `data` array of lessons.
// Fails when the text is not JSON or has no `data`. The answer is taken
// whole or not at all, so it also fails when it lacks `date` or holds a group
// or lesson of another shape (a group that is no object or whose `data` is
// missing or no array; a lesson that is no object or lacks one of its four
// string members): half a day would silently lose lessons.
std::optional<LessonDay> readLessonData(const QString &text);
