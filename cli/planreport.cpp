/*
 * Turns the callbacks of a running plan into text lines or JSON objects and keeps the figures for
 * the closing summary. planStarted() comes first, then lessonStarted(), segment() and lessonDone()
 * for a lesson, then planEnded() and summary(). Console events arrive in between through the sink
 * and are printed at once or kept for lessonDone(). The fields of the running lesson are shared by
 * these methods and reset by lessonStarted(). With JSON, errors and warnings still go to standard
 * error as text.
 */
#include "cli/planreport.h"

#include "cli/output.h"

#include <QFileInfo>
#include <QJsonObject>

namespace
{
const char *outcomeName(PlanProgress::Result result, bool dryRun)
{
    switch (result) {
    case PlanProgress::Result::Fetched:
        return "fetched";
    case PlanProgress::Result::Skipped:
        return dryRun ? "would-skip" : "skipped";
    case PlanProgress::Result::Planned:
        return "would-fetch";
    case PlanProgress::Result::Failed:
        break;
    }
    return "failed";
}
} // namespace

// live_ reads options_, which the class declares first and so initialises first; the parameter has
// been moved from by then.
PlanReport::PlanReport(Options options)
    : options_(std::move(options)), live_(options_.live && options_.verbosity != Verbosity::Quiet)
{
    clock_.start();
    // Both registrations point into this object, so it must stay in place until the destructor
    // takes them back.
    setLiveLine(&live_);
    setConsoleSink([this](const ConsoleEvent &event) { consoleEvent(event); });
}

PlanReport::~PlanReport()
{
    // The sink goes first so that no event reaches a report being torn down; live_ is erased while
    // it still exists, and the global pointer is dropped before it dies.
    setConsoleSink(nullptr);
    live_.end();
    setLiveLine(nullptr);
}

void PlanReport::planStarted(int lessons)
{
    total_ = lessons;
    progress_.start(lessons, clock_.elapsed());
}

void PlanReport::lessonStarted(const QString &contentId, const QString &label)
{
    // Counts the lesson when it is taken up, so the heading of the first of 12 reads 1/12; a total
    // of 0 leaves the total out.
    ++lessons_;
    open_ = true;
    contentId_ = contentId;
    label_ = label;
    startMs_ = clock_.elapsed();
    bytes_ = 0;
    retries_ = 0;
    lastRetryCause_.clear();
    problems_.clear();
    failureLog_.clear();
    progress_.nextLesson(startMs_);
    if (options_.verbosity != Verbosity::Quiet && !options_.json && !options_.dryRun)
        outputLine((total_ > 0 ? QStringLiteral("第%1/%2课：").arg(lessons_).arg(total_)
                               : QStringLiteral("第%1课：").arg(lessons_)) +
                   label);
    drawLive();
}

void PlanReport::segment(int completed, int segments, qint64 bytes)
{
    const qint64 now = clock_.elapsed();
    bytes_ = bytes;
    // bytes_ and progress_ follow each report, but the line is drawn only when showSegmentNow()
    // agrees, which is given the time of the last draw.
    progress_.segment(completed, segments, bytes, now);
    if (PlanProgress::showSegmentNow(now, lastDrawMs_, completed, segments))
        drawLive();
}

void PlanReport::lessonDone(PlanProgress::Result result, const QString &videoPath,
                            const Outcome &outcome)
{
    open_ = false;
    progress_.lessonDone(result);
    const bool quiet = options_.verbosity == Verbosity::Quiet;
    // A lesson that wrote no video gets its path from the callback; without a callback it stays
    // empty, as calling an empty std::function throws.
    const QString path = videoPath.isEmpty() && options_.videoPath
                             ? options_.videoPath(contentId_, label_)
                             : videoPath;
    if (result == PlanProgress::Result::Failed) {
        ++failed_;
        // Said at every verbosity and with JSON too. The two-argument arg() fills both places in
        // one pass, so a %2 inside the label is left alone.
        errorLine(
            QStringLiteral("quorvel-cli: 失败：%1：%2").arg(label_, outcome.cause) +
            (failureLog_.isEmpty() ? QString() : QStringLiteral("（已记入%1）").arg(failureLog_)));
    } else if (!quiet) {
        // Label and path are made visible before the join, since outputLine() splits at tabs and
        // could not tell one in a label from a separator.
        if (options_.dryRun && !options_.json)
            outputLine(QStringList{result == PlanProgress::Result::Planned
                                       ? QStringLiteral("将下载")
                                       : QStringLiteral("跳过"),
                                   withVisibleControls(label_), withVisibleControls(path)}
                           .join(QLatin1Char('\t')));
        else if (!options_.json)
            outputLine(result == PlanProgress::Result::Fetched
                           ? QStringLiteral("完成：") + path
                           : QStringLiteral("跳过：已在下载记录中"));
        // What went wrong on the way to a video all the same.
        if (options_.verbosity == Verbosity::Normal)
            for (const QString &problem : problems_)
                errorLine(QStringLiteral("quorvel-cli: 警告：") + problem);
        if (retries_ > 0)
            errorLine(QStringLiteral("quorvel-cli: 警告：%1 重试%2次后完成，最后一次的原因：%3")
                          .arg(label_)
                          .arg(retries_)
                          .arg(lastRetryCause_));
    }
    if (options_.json)
        outputObject(
            {{QStringLiteral("type"), QStringLiteral("lesson")},
             {QStringLiteral("label"), label_},
             {QStringLiteral("contentId"), contentId_},
             {QStringLiteral("path"), path},
             {QStringLiteral("outcome"), QLatin1String(outcomeName(result, options_.dryRun))},
             // The video's size once written; the bytes that came otherwise.
             {QStringLiteral("bytes"),
              result == PlanProgress::Result::Fetched ? QFileInfo(path).size() : bytes_},
             {QStringLiteral("seconds"), (clock_.elapsed() - startMs_) / 1000.0},
             {QStringLiteral("reason"),
              result == PlanProgress::Result::Failed ? outcome.cause : QString()}});
}

// A lesson still open when the plan ends was cut short by a stop.
void PlanReport::planEnded()
{
    live_.end();
    lastDrawMs_ = -1;
    if (!open_)
        return;
    open_ = false;
    // Kept for summary(), which must therefore come after planEnded(). The lesson has not gone
    // through progress_.lessonDone(), so no result is recorded for it there.
    stoppedIn_ = label_;
    if (options_.json)
        outputObject({{QStringLiteral("type"), QStringLiteral("lesson")},
                      {QStringLiteral("label"), label_},
                      {QStringLiteral("contentId"), contentId_},
                      {QStringLiteral("path"),
                       options_.videoPath ? options_.videoPath(contentId_, label_) : QString()},
                      {QStringLiteral("outcome"), QStringLiteral("interrupted")},
                      {QStringLiteral("bytes"), bytes_},
                      {QStringLiteral("seconds"), (clock_.elapsed() - startMs_) / 1000.0},
                      {QStringLiteral("reason"), QString()}});
}

void PlanReport::summary(bool stopped)
{
    // With JSON this line is left out; the summary object of a real run carries the stop as
    // "interrupted".
    if (stopped && !options_.json)
        outputLine(stoppedIn_.isEmpty()
                       ? QStringLiteral("下载已中断")
                       : QStringLiteral("下载已中断，停在：") + withVisibleControls(stoppedIn_));
    if (options_.dryRun) {
        if (options_.json)
            outputObject({{QStringLiteral("type"), QStringLiteral("summary")},
                          {QStringLiteral("wouldFetch"), progress_.planned()},
                          {QStringLiteral("wouldSkip"), progress_.skipped()},
                          {QStringLiteral("seconds"), clock_.elapsed() / 1000.0}});
        else
            outputLine(QStringLiteral("试运行结束（未下载）：将下载%1课，跳过%2课")
                           .arg(progress_.planned())
                           .arg(progress_.skipped()));
        return;
    }
    if (!options_.json) {
        outputLine(progress_.summary());
        return;
    }
    outputObject({{QStringLiteral("type"), QStringLiteral("summary")},
                  {QStringLiteral("fetched"), progress_.fetched()},
                  {QStringLiteral("skipped"), progress_.skipped()},
                  {QStringLiteral("failed"), progress_.failed()},
                  {QStringLiteral("interrupted"), stopped},
                  {QStringLiteral("seconds"), clock_.elapsed() / 1000.0}});
}

void PlanReport::consoleEvent(const ConsoleEvent &event)
{
    const bool verbose = options_.verbosity == Verbosity::Verbose && !options_.json;
    switch (event.kind) {
    case ConsoleKind::Step:
        if (verbose)
            outputLine(event.text);
        break;
    case ConsoleKind::Note:
        if (options_.verbosity != Verbosity::Quiet && !options_.json)
            outputLine(event.text);
        break;
    case ConsoleKind::Record:
        // Said with the file it went into: a failure goes into the grade's
        // failure log, not the download record.
        if (!event.file.isEmpty()) {
            // lessonDone() names this file in the failure line, so the event has to arrive before
            // the lesson's end.
            if (event.file.endsWith(QLatin1String("/log.txt")))
                failureLog_ = event.file;
            if (verbose)
                outputLine(QStringLiteral("记入%1：%2").arg(event.file, event.text));
        }
        break;
    case ConsoleKind::Retry:
        // Counted at every verbosity, because lessonDone() warns about retries in a normal run as
        // well.
        ++retries_;
        lastRetryCause_ = event.retry.cause;
        if (verbose)
            outputLine(QStringLiteral("重新请求%1（第%2次，共%3次），上一次的原因：%4")
                           .arg(event.retry.what)
                           .arg(event.retry.attempt)
                           .arg(event.retry.attempts)
                           .arg(event.retry.cause));
        break;
    case ConsoleKind::Problem:
        // label_ is empty until a first lesson starts, so an early problem is said at once, even
        // in a quiet run. During a lesson a normal run holds it back in problems_, while a verbose
        // one says it here and does not repeat it at the end.
        if (label_.isEmpty() || options_.verbosity == Verbosity::Verbose)
            errorLine(QStringLiteral("quorvel-cli: ") + event.text);
        if (!label_.isEmpty())
            problems_ << event.text;
        break;
    }
}

void PlanReport::drawLive()
{
    lastDrawMs_ = clock_.elapsed();
    if (!live_.shown())
        return;
    // A plan whose size is known day by day shows the running lesson's share.
    const int planPercent = progress_.percent();
    // A negative plan percentage means the plan's share is not known: segment 30 of 120 then gives
    // 25, and a lesson with no segment count yet gives 0 instead of dividing by zero.
    const int percent = planPercent >= 0 ? planPercent
                        : progress_.segmentCount() > 0
                            ? progress_.segmentNumber() * 100 / progress_.segmentCount()
                            : 0;
    // The two spaces make the percentage a field of its own for LiveLine::fitted(), which drops
    // fields from the end, so it is the last to go.
    live_.draw(QStringLiteral("%1%  ").arg(percent) + progress_.text());
}
