/*
 * Builds a log of lines from plan events and console messages. lessonStarted opens a lesson,
 * segment remembers how far it got, and lessonDone or planEnded closes it with an outcome line.
 * While inLesson_ is set, problems are held back in problems_ and written just before that
 * outcome.
 */
#include "window/rundetails.h"

#include <QTime>
#include <utility>

void RunDetails::planStarted(int lessons)
{
    // progress_ serves only for summary() here: it is fed no segments and its times are 0.
    progress_.start(lessons, 0);
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    // An all-days plan passes 0, its size being unknown, so its line names no count.
    add(Kind::Plan, lessons > 0 ? QStringLiteral("%1 开始下载：共%2课").arg(time).arg(lessons)
                                : QStringLiteral("%1 开始下载").arg(time));
}

void RunDetails::lessonStarted(const QString &, const QString &label)
{
    progress_.nextLesson(0);
    label_ = label;
    inLesson_ = true;
    // Reset so that a lesson stopped before its first segment does not report the previous
    // lesson's position.
    completed_ = segments_ = 0;
    problems_.clear();
}

void RunDetails::segment(int completed, int segments, qint64)
{
    completed_ = completed;
    segments_ = segments;
}

void RunDetails::lessonDone(PlanProgress::Result result, const QString &videoPath,
                            const Outcome &outcome)
{
    progress_.lessonDone(result);
    inLesson_ = false;
    // The cause of a failure came as a problem line too; it stays once, with its lesson.
    if (result == PlanProgress::Result::Failed)
        problems_.removeAll(outcome.cause);
    addProblems();
    switch (result) {
    case PlanProgress::Result::Fetched:
        // Passing both texts to one arg() fills them in a single pass, so a "%2" inside the label
        // is not taken for a placeholder.
        return add(Kind::Fetched, QStringLiteral("完成：%1（%2）").arg(label_, videoPath));
    case PlanProgress::Result::Skipped:
        return add(Kind::Skipped, QStringLiteral("跳过已下载：") + label_);
    case PlanProgress::Result::Planned:
        return add(Kind::Planned, QStringLiteral("将下载：") + label_);
    case PlanProgress::Result::Failed:
        break;
    }
    add(Kind::Failed, QStringLiteral("失败：%1：%2").arg(label_, outcome.cause));
}

void RunDetails::planEnded()
{
    // A stopped lesson reports no outcome.
    if (inLesson_) {
        inLesson_ = false;
        addProblems();
        // Stopped with 12 of 40 segments completed, the line ends in 分段12/40.
        add(Kind::Stopped, segments_ > 0
                               ? QStringLiteral("已停止：%1，停在分段%2/%3")
                                     .arg(label_)
                                     .arg(completed_)
                                     .arg(segments_)
                               : QStringLiteral("已停止：%1，尚未开始下载分段").arg(label_));
    }
    add(Kind::Plan, progress_.summary());
}

void RunDetails::consoleEvent(const ConsoleEvent &event)
{
    // A note is written at once, so it can stand before a problem heard earlier in the same
    // lesson.
    if (event.kind == ConsoleKind::Note)
        add(Kind::Note, inLesson_ ? QStringLiteral("%1：%2").arg(label_, event.text) : event.text);
    else if (event.kind == ConsoleKind::Problem && inLesson_)
        problems_ << event.text;
    else if (event.kind == ConsoleKind::Problem)
        add(Kind::Problem, event.text);
}

void RunDetails::addProblems()
{
    for (const QString &problem : std::as_const(problems_))
        add(Kind::Problem, problem);
    problems_.clear();
}

void RunDetails::add(Kind kind, const QString &text)
{
    // The listener gets a reference into lines_, which a later append may invalidate, so it must
    // copy what it keeps.
    lines_.append({kind, text});
    if (onAdded_)
        onAdded_(lines_.last());
}
