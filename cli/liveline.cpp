/*
 * Rewrites one line of standard error in place and counts the terminal columns a text takes.
 * draw() keeps the text, shortens it with fitted() and records the width it wrote in
 * drawnColumns_; erase() goes by that width, and redraw() draws the kept text again. Code that
 * writes other lines calls erase() before and redraw() after.
 */
#include "cli/liveline.h"

#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace
{
// East Asian wide and full-width characters: two columns on a terminal.
bool wide(uint code)
{
    return (code >= 0x1100 && code <= 0x115f) || (code >= 0x2e80 && code <= 0xa4cf) ||
           (code >= 0xac00 && code <= 0xd7a3) || (code >= 0xf900 && code <= 0xfaff) ||
           (code >= 0xfe30 && code <= 0xfe4f) || (code >= 0xff00 && code <= 0xff60) ||
           (code >= 0xffe0 && code <= 0xffe6) || (code >= 0x20000 && code <= 0x3fffd);
}
} // namespace

int terminalColumns(const QString &text)
{
    int columns = 0;
    for (const uint code : text.toUcs4())
        columns += wide(code) ? 2 : 1;
    return columns;
}

QString LiveLine::fitted(const QString &text, int columns)
{
    const QLatin1String gap("  ");
    QString fields;
    // Takes fields as long as they fit: with 10 columns, "45%  3/10  2 MB" grows from 3 to 9
    // columns, and the third field would make it 15, so "45%  3/10" is returned.
    for (const QString &field : text.split(gap)) {
        const QString longer = fields.isEmpty() ? field : fields + gap + field;
        if (terminalColumns(longer) > columns)
            break;
        fields = longer;
    }
    if (!fields.isEmpty())
        return fields;
    QString cut;
    int used = 0;
    // Goes by code points, so a surrogate pair is not split.
    for (const char32_t code : text.toUcs4()) {
        used += wide(code) ? 2 : 1;
        if (used > columns)
            break;
        cut += QString::fromUcs4(&code, 1);
    }
    return cut;
}

LiveLine::LiveLine(bool shown)
    : shown_(shown), dumb_(qEnvironmentVariable("TERM") == QLatin1String("dumb"))
{
}

LiveLine::~LiveLine()
{
    end();
}

void LiveLine::draw(const QString &text)
{
    if (!shown_)
        return;
    text_ = text;
    // The last column is left free: a character there makes some terminals
    // wrap at once.
    const QString line = fitted(text, columns() - 1);
    const int used = terminalColumns(line);
    // Without an erase sequence the rest of a longer old line is overwritten: 14 columns after 20
    // need 6 spaces.
    if (dumb_)
        write('\r' + line.toUtf8() + QByteArray(qMax(0, drawnColumns_ - used), ' '));
    else
        write("\r" + line.toUtf8() + "\x1b[K");
    // At least 1, because 0 tells erase() that nothing was drawn.
    drawnColumns_ = qMax(used, 1);
}

void LiveLine::redraw()
{
    if (!text_.isEmpty())
        draw(text_);
}

void LiveLine::erase()
{
    if (drawnColumns_ == 0)
        return;
    if (dumb_)
        write('\r' + QByteArray(drawnColumns_, ' ') + '\r');
    else
        write("\r\x1b[K");
    drawnColumns_ = 0;
}

void LiveLine::end()
{
    erase();
    // With no text kept, redraw() does nothing until the next draw().
    text_.clear();
}

void LiveLine::write(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

int LiveLine::columns() const
{
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    // An unset or non-numeric COLUMNS reads as 0; 1 is refused too, as draw() gives one column
    // away.
    const int fromEnvironment = qEnvironmentVariableIntValue("COLUMNS");
    return fromEnvironment > 1 ? fromEnvironment : 80;
}
