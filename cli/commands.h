#pragma once

#include "catalogue/daylisting.h"
#include "catalogue/lesson.h"
#include "cli/cliargs.h"

#include <optional>

class PlanRun;
class QNetworkAccessManager;

// Exit codes of the command line.
enum ExitCode { ExitDone = 0, ExitFailed = 1, ExitUsage = 2 };

// Carries out one command line request over the same catalogue, selection
// rules and download code as the window.
class CliCommands
{
public:
    explicit CliCommands(const CliRequest &request);
    ~CliCommands();

    // Runs the request to its end; returns the exit code.
    int run();
    // Stops the work like closing the window does: the running lesson is
    // abandoned and no request waits any longer.
    void stop();

private:
    int list();
    int grades();
    int days();
    int lessons();
    int get();

    // The grade's teaching days; nothing (said on standard error) when the
    // date page could not be had or lists no day.
    std::optional<QList<DateEntry>> teachingDays();
    // The entry of the requested day; nothing (said) when the list has none.
    std::optional<DateEntry> requestedDay(const QList<DateEntry> &days);
    // The listing of a day; nothing (said) when its lesson data failed.
    std::optional<DayListing> listDay(const DateEntry &day);
    // The lessons of a listed day that the requested subjects pick.
    LessonIndex pickedLessons(const DayListing &listing) const;
    int getDay(PlanRun &run, const QList<DateEntry> &days);

    QString gradeName() const;
    // Said on standard error; no failure.
    void noLessonMatched() const;
    // A portal request that came to nothing, said on standard error: `what`
    // was asked for, `why` it failed.
    void portalFailed(const QString &what, const QString &why) const;
    // Where a lesson's video goes, or is when it was fetched before.
    QString videoPath(const QString &contentId, const QString &label) const;

    CliRequest request_;
    QNetworkAccessManager *network_;
    PlanRun *plan_ = nullptr;
    bool stopped_ = false;
    int failedDays_ = 0;
};
