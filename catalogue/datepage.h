#pragma once

#include "catalogue/lesson.h"

// Every option element of a date page, wherever it stands, in document order:
// its text (all text inside it, character references decoded) and its value.
QList<DateEntry> readDatePage(const QString &html);
