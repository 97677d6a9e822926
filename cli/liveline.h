#pragma once

#include <QString>

// One line on standard error that is rewritten in place: the progress of a
// plan under the lines that scroll above it. It never takes more than the
// terminal's width, so it never wraps; on a terminal without cursor control
// (TERM=dumb) it is rewritten with a carriage return and spaces alone.
class LiveLine
{
public:
    // `shown`: standard error is a terminal and the line is wanted.
    explicit LiveLine(bool shown);
    ~LiveLine();

    bool shown() const { return shown_; }
    void draw(const QString &text);
    // The last text again, after a line was written above it.
    void redraw();
    // Gone from the terminal before another line is written; drawn again by
    // the next draw().
    void erase();
    // Off the terminal for good, until the next draw().
    void end();

    // `text` in at most `columns` terminal columns (a CJK character takes
    // two): its fields, parted by two spaces, are left out from the end
    // whole, so that no figure shows cut short; a first field too wide alone
    // is cut.
    static QString fitted(const QString &text, int columns);

private:
    void write(const QByteArray &bytes);
    int columns() const;

    bool shown_;
    bool dumb_;
    QString text_;
    int drawnColumns_ = 0; // 0: nothing on the terminal
};

// The terminal columns `text` takes.
int terminalColumns(const QString &text);
