/*
 * Draws one status line on stdout while the callbacks of a plan feed its counters. When live,
 * console messages pass through a sink that erases the line, writes the message and draws the line
 * again below it. The time of the last draw both paces the redraws for segments and, when it is
 * -1, tells the sink that there is no line to restore.
 */
#include "cli/terminalprogress.h"

#include "support/console.h"

#include <cstdio>

TerminalProgress::TerminalProgress(bool live) : live_(live)
{
    clock_.start();
    if (live_)
        setConsoleSink([this](const QString &line) {
            erase();
            write(line.toUtf8() + '\n');
            if (lastDrawMs_ >= 0)
                draw();
        });
}

TerminalProgress::~TerminalProgress()
{
    if (live_) {
        erase();
        // The sink captured this object, so it has to go before the object does.
        setConsoleSink(nullptr);
    }
}

void TerminalProgress::planStarted(int lessons)
{
    progress_.start(lessons, clock_.elapsed());
}

void TerminalProgress::lessonStarted(const QString &contentId, const QString &)
{
    ++lessons_;
    contentId_ = contentId;
    progress_.nextLesson(clock_.elapsed());
    draw();
}

void TerminalProgress::segment(int completed, int segments, qint64 bytes)
{
    const qint64 now = clock_.elapsed();
    progress_.segment(completed, segments, bytes, now);
    if (PlanProgress::showSegmentNow(now, lastDrawMs_, completed, segments))
        draw();
}

void TerminalProgress::lessonDone(PlanProgress::Result result, const QString &)
{
    progress_.lessonDone(result);
    if (result == PlanProgress::Result::Failed)
        ++failed_;
}

void TerminalProgress::planEnded()
{
    erase();
    // With an old time left here, the next console message would bring the finished line back.
    lastDrawMs_ = -1;
}

void TerminalProgress::write(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void TerminalProgress::draw()
{
    lastDrawMs_ = clock_.elapsed();
    if (!live_)
        return;
    // Back to the start of the line, the text, the rest of the line cleared.
    write("\r" + progress_.text().toUtf8() + "\x1b[K");
    shown_ = true;
}

void TerminalProgress::erase()
{
    if (!shown_)
        return;
    write("\r\x1b[K");
    shown_ = false;
}
