#pragma once

#include <QString>

// The first `count` characters of `text`, counted in code points, or all of
// it when it is shorter.
QString leadingCharacters(const QString &text, int count);

// The subject filter: true for a school-subject lesson, whose title's first
// two characters (code points) occur in the row of twelve subject names.
bool subSubject(const QString &title);

// The aspect without "?", "*", tab, line feed and carriage return.
QString cleanAspect(const QString &aspect);

// `text` without control characters and line or paragraph separators: what
// is left is one line of visible text.
QString visibleText(const QString &text);

// The name of a lesson everywhere: date-grade-title-aspect-author, then the
// content id with no separator, as visible text. `aspect` is the cleaned one.
QString lessonLabel(const QString &date, const QString &grade, const QString &title,
                    const QString &aspect, const QString &author, const QString &contentId);
