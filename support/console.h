#pragma once

#include <QString>
#include <functional>

// Progress lines on standard output: UTF-8, one line at a time, flushed at
// once so that they show live in a console or a pipe.
void consoleLine(const QString &line);

// Tests replace where the lines go; an empty sink restores standard output.
using ConsoleSink = std::function<void(const QString &)>;
void setConsoleSink(ConsoleSink sink);
