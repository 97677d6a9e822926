#pragma once

#include "download/planrun.h"
#include "support/console.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// What the window's details list: each plan since the window opened, lesson
// by lesson with its outcome (a failure with its cause, a stop with where it
// stopped), and the notes and problems on the way. It hears the same plan
// events and console lines the command line reports from.
class RunDetails : public PlanObserver
{
public:
    enum class Kind { Plan, Fetched, Skipped, Planned, Failed, Stopped, Note, Problem };
    struct Line {
        Kind kind;
        QString text;
    };

    void planStarted(int lessons) override;
    void lessonStarted(const QString &contentId, const QString &label) override;
    void segment(int completed, int segments, qint64 bytes) override;
    void lessonDone(PlanProgress::Result result, const QString &videoPath,
                    const Outcome &outcome) override;
    void planEnded() override;
    // A console line: notes and problems are kept, the steps are not.
    void consoleEvent(const ConsoleEvent &event);

    const QList<Line> &lines() const { return lines_; }
    // Told of each line as it is added, so an open list shows it at once.
    void setOnAdded(std::function<void(const Line &)> onAdded) { onAdded_ = std::move(onAdded); }

private:
    void add(Kind kind, const QString &text);
    void addProblems();

    QList<Line> lines_;
    std::function<void(const Line &)> onAdded_;
    PlanProgress progress_;
    // The running lesson; a lesson that never ends was stopped.
    QString label_;
    bool inLesson_ = false;
    int completed_ = 0;
    int segments_ = 0;
    // Said with the lesson's outcome, before it.
    QStringList problems_;
};
