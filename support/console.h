#pragma once

#include <QString>
#include <functional>

// Progress lines on standard output: UTF-8, one line at a time, flushed at
// once so that they show live in a console or a pipe. Lines carry titles and
// addresses from outside; their control characters are shown, not obeyed.
void consoleLine(const QString &line);

// `text` with each control character (C0, DEL, C1) replaced by a visible
// stand-in, "␛" for escape and so on, so that no escape sequence reaches a
// terminal or a dialog. Line feeds stay when `keepLineFeeds` is set.
QString withVisibleControls(const QString &text, bool keepLineFeeds = false);

// Tests replace where the lines go; an empty sink restores standard output.
using ConsoleSink = std::function<void(const QString &)>;
void setConsoleSink(ConsoleSink sink);
