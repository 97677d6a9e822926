#pragma once

#include "catalogue/lesson.h"

#include <optional>

// Every option element of a date page, wherever it stands, in document order:
// its text (all text inside it, character references decoded) and its value.
// A page with more markup than any date page holds (more than `maxTags`
// tags, or a tag with more than `maxAttributes` attributes) is not read:
// the HTML parser's cost grows with the square of such markup.
inline constexpr int maxTags = 10000;
inline constexpr int maxAttributes = 64;
std::optional<QList<DateEntry>> readDatePage(const QString &html);
