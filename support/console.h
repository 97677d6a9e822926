#pragma once

#include <QString>
#include <functional>

// What a console line is about, so that a front end can choose which lines
// to show and how.
enum class ConsoleKind {
    Step,    // how the work goes: a segment asked for, the join, the cache emptied
    Record,  // a line written to the record or a failure log (`file` names which)
    Retry,   // a request asked again (`retry` says which, why and how often)
    Problem, // why something failed or was left out
    Note,    // worth knowing at every level: what an earlier attempt left and is taken up
};

// A request asked again: `what` in the words of the console line, `segment`
// the segment's number in its lesson (0 for another request), the attempt
// that follows, of how many, and the cause of the one before.
struct ConsoleRetry {
    QString what;
    int segment = 0;
    int attempt = 0;
    int attempts = 0;
    QString cause;
};

struct ConsoleEvent {
    ConsoleKind kind = ConsoleKind::Step;
    QString text;       // the line as the console shows it
    QString file;       // Record: the file the line went into; empty for the line that announces it
    ConsoleRetry retry; // Retry only
};

// Progress lines on standard output: UTF-8, one line at a time, flushed at
// once so that they show live in a console or a pipe. Lines carry titles and
// addresses from outside; their control characters are shown, not obeyed.
void consoleLine(const QString &line, ConsoleKind kind = ConsoleKind::Step);
void consoleLine(const ConsoleEvent &event);

// `text` with each control character (C0, DEL, C1) replaced by a visible
// stand-in, "␛" for escape and so on, so that no escape sequence reaches a
// terminal or a dialog. Line feeds stay when `keepLineFeeds` is set.
QString withVisibleControls(const QString &text, bool keepLineFeeds = false);

// A front end or a test takes the lines instead, with what they are about
// (their text already made visible); an empty sink restores standard output.
using ConsoleSink = std::function<void(const ConsoleEvent &)>;
void setConsoleSink(ConsoleSink sink);

// A front end that keeps its own list of what happened (the window's
// details) sees every line as well, wherever the line goes. `owner` names
// who set it; clearing it for another owner leaves it in place.
void setConsoleWatcher(const void *owner, ConsoleSink watcher);
void clearConsoleWatcher(const void *owner);
