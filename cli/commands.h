#pragma once

#include "catalogue/daylisting.h"
#include "catalogue/lesson.h"
#include "cli/cliargs.h"
#include "cli/planreport.h"
#include "download/plan.h"
#include "download/planrun.h"
#include "download/rootlock.h"
#include "support/prompts.h"

#include "support/outcome.h"

#include <QObject>
#include <memory>
#include <optional>

class Network;

// Exit codes of the command line.
enum ExitCode { ExitDone = 0, ExitFailed = 1, ExitUsage = 2 };

// Carries out one command line request over the same catalogue, selection
// rules and download code as the window, in the event loop.
class CliCommands : public QObject
{
    Q_OBJECT
public:
    explicit CliCommands(const CliRequest &request);
    ~CliCommands() override;

    // Runs the request; `finished` follows with the exit code once it has
    // ended. The listings and the portal's requests before a download wait
    // for their answers; a download runs in the event loop.
    void start();
    // Ends the work like closing the window does: the running lesson is
    // cancelled and no request waits any longer.
    void cancel();

signals:
    void finished(int exitCode);

private:
    int list();
    int grades();
    int days();
    int lessons();
    // ExitDone when the download plan has started.
    int get();
    // Every grade of the sync settings, every day, in one plan; ExitDone
    // when it has started.
    int sync();
    // The download plan has ended.
    void gotten();

    // The grade's teaching days; a failure (said on standard error) when the
    // date page could not be had or lists no day, cancelled when the wait was.
    Result<QList<DateEntry>> teachingDays(int grade);
    // The entry of the requested day; nothing (said) when the list has none.
    std::optional<DateEntry> requestedDay(const QList<DateEntry> &days);
    // The listing of a day; nothing (said) when its lesson data failed.
    std::optional<DayListing> listDay(const DateEntry &day);
    // The lessons of a listed day that the requested subjects pick.
    LessonIndex pickedLessons(const DayListing &listing) const;
    void makePlan();
    // Starts the plan; ExitDone when it started.
    int getDay(const QList<DateEntry> &days);
    // Adds every day of `grade`, for its subjects, to the plan, which has begun.
    void getAllDays(const QList<DateEntry> &days, const SyncGrade &grade);
    // The plan's question, answered at once from the request.
    void planQuestion(const PlanRun::Question &question);
    // Takes the folder's lock and checks its record; false (said) when the
    // folder is another run's or its record cannot be written.
    bool lockRoot();
    // The notification of a sync that brought lessons or failed.
    void notifySynced() const;

    // The requested grade's name, or that of `grade`.
    QString gradeName() const;
    static QString gradeName(int grade);
    // Said on standard error; no failure.
    void noLessonMatched() const;
    // A portal request that came to nothing, said on standard error: `what`
    // was asked for, `why` it failed.
    void portalFailed(const QString &what, const QString &why) const;
    // Where a lesson's video goes, or is when it was fetched before.
    QString videoPath(const QString &contentId, const QString &label) const;

    CliRequest request_;
    Network *network_;
    // Of a download: held until its plan ends.
    std::optional<RootLock> rootLock_;
    std::unique_ptr<Prompts> prompts_;
    RecordedLessons remembered_ = RecordedLessons::Ask;
    std::unique_ptr<PlanReport> report_;
    std::unique_ptr<PlanRun> plan_;
    int failedDays_ = 0;
};
