#pragma once

#include "cli/liveline.h"
#include "download/planrun.h"
#include "support/console.h"
#include "support/planprogress.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>

// How much the command line says of a download.
enum class Verbosity {
    Quiet,   // errors and the summary
    Normal,  // besides: a line as each lesson starts and one as it ends, the live line
    Verbose, // besides: the window's lines of each lesson, and each retry
};

// What the command line shows of a running plan: a line as each lesson
// starts and ends (or, with JSON, one object as it ends), the reason of a
// failure on standard error, the window's lines and retries when verbose, the
// live line on a terminal, and the summary.
class PlanReport : public PlanObserver
{
public:
    struct Options {
        Verbosity verbosity = Verbosity::Normal;
        bool json = false;
        bool live = false; // standard error is a terminal
        // Nothing is fetched: each lesson is told in one line (or object)
        // with what would become of it.
        bool dryRun = false;
        // Where a lesson's video goes, for a lesson that wrote none.
        std::function<QString(const QString &contentId, const QString &label)> videoPath;
    };

    explicit PlanReport(Options options);
    ~PlanReport() override;

    void planStarted(int lessons) override;
    void lessonStarted(const QString &contentId, const QString &label) override;
    void segment(int completed, int segments, qint64 bytes) override;
    void lessonDone(PlanProgress::Result result, const QString &videoPath,
                    const Outcome &outcome) override;
    void planEnded() override;

    int failed() const { return failed_; }
    int fetched() const { return progress_.fetched(); }
    // Lessons taken up so far, skipped ones included.
    int lessons() const { return lessons_; }
    const QString &contentId() const { return contentId_; }
    // The summary line, or with JSON its object; for a dry run, what it
    // would fetch and skip. A plan that was stopped says so first, with the
    // lesson it stopped in.
    void summary(bool stopped);

private:
    void consoleEvent(const ConsoleEvent &event);
    void drawLive();

    Options options_;
    LiveLine live_;
    PlanProgress progress_;
    QElapsedTimer clock_;
    qint64 lastDrawMs_ = -1;
    int total_ = 0;
    int lessons_ = 0;
    int failed_ = 0;
    // The running lesson.
    QString contentId_;
    QString label_;
    qint64 startMs_ = 0;
    qint64 bytes_ = 0;
    int retries_ = 0;
    QString lastRetryCause_;
    QStringList problems_;
    QString failureLog_; // the failure log its failure went into
    bool open_ = false;  // taken up, its end not told yet
    QString stoppedIn_;  // the label of the lesson a stop cut short
};
