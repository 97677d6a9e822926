/*
 * Makes the control characters of each line visible, then passes the event to the watcher, if one
 * is set, and after that to the sink or, without one, to standard output. The sink and the watcher
 * are state shared by the whole process, and setting one leaves the other as it is.
 */
#include "support/console.h"

#include <cstdio>

namespace
{
// Built at the first call, so it is ready even for code that runs during static initialisation.
ConsoleSink &sink()
{
    static ConsoleSink current;
    return current;
}

struct Watcher {
    const void *owner = nullptr;
    ConsoleSink see;
};

Watcher &watcher()
{
    static Watcher current;
    return current;
}
} // namespace

QString withVisibleControls(const QString &text, bool keepLineFeeds)
{
    QString shown = text;
    for (QChar &c : shown) {
        const char16_t code = c.unicode();
        if (code < 0x20 && !(keepLineFeeds && code == u'\n'))
            c = QChar(char16_t(0x2400 + code)); // the Control Pictures block
        else if (code == 0x7f)
            c = QChar(u'\u2421');
        else if (code >= 0x80 && code <= 0x9f)
            c = QChar(u'\ufffd');
    }
    return shown;
}

void consoleLine(const QString &text, ConsoleKind kind)
{
    ConsoleEvent event;
    event.kind = kind;
    event.text = text;
    consoleLine(event);
}

void consoleLine(const ConsoleEvent &event)
{
    ConsoleEvent shown = event;
    shown.text = withVisibleControls(event.text);
    if (watcher().see)
        watcher().see(shown);
    if (sink()) {
        sink()(shown);
        return;
    }
    // A retry that the console has no words for.
    if (event.kind == ConsoleKind::Retry && event.text.isEmpty())
        return;
    // Line feeds inside the text were replaced above, so one event stays one line.
    const QByteArray bytes = shown.text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void setConsoleSink(ConsoleSink newSink)
{
    sink() = std::move(newSink);
}

void setConsoleWatcher(const void *owner, ConsoleSink see)
{
    // Replaces whichever watcher was set; the earlier owner's clearConsoleWatcher() then does
    // nothing.
    watcher() = {owner, std::move(see)};
}

void clearConsoleWatcher(const void *owner)
{
    if (watcher().owner == owner)
        watcher() = {};
}
