#include "download/planrun.h"

#include "catalogue/listedlessons.h"
#include "catalogue/portalclient.h"
#include "download/lessoncache.h"
#include "download/plan.h"

PlanRun::PlanRun(QNetworkAccessManager *network, const Settings &settings, const QString &root,
                 PlanObserver &observer, Hooks hooks)
    : network_(network), settings_(settings), root_(root), observer_(observer),
      hooks_(std::move(hooks))
{
}

void PlanRun::begin(int lessons)
{
    stopped_ = false;
    // A dry run writes nothing, and removes nothing either.
    if (!dryRun_)
        sweepLessonFolders(root_);
    observer_.planStarted(lessons);
}

void PlanRun::end()
{
    observer_.planEnded();
}

void PlanRun::lessons(const LessonIndex &index, const QString &grade)
{
    for (const IndexedLesson &entry : index)
        lesson(entry.contentId, entry.label, grade);
}

void PlanRun::allDays(const QList<DateEntry> &days, const QString &grade, const QString &tickedText,
                      bool all)
{
    for (const DateEntry &entry : days) {
        if (stopped_)
            return;
        const PortalClient portal(network_, settings_);
        const std::optional<LessonDay> day =
            entry.hasValue ? portal.lessonData(entry.value) : std::nullopt;
        // A request cut short by a stop is no failure of the day.
        if (stopped_)
            return;
        if (!day) {
            hooks_.dayFailed(entry, portal.failure());
            continue;
        }
        for (const ListedLesson &listed : dayLessons(listedLessons(*day, grade), tickedText, all))
            lesson(listed.contentId, listed.label, grade);
    }
}

void PlanRun::lesson(const QString &contentId, const QString &label, const QString &grade)
{
    if (stopped_)
        return;
    observer_.lessonStarted(contentId, label);
    if (hooks_.recorded(contentId, label) && !hooks_.fetchAgain(label)) {
        observer_.lessonDone(PlanProgress::Result::Skipped, QString());
        return;
    }
    if (dryRun_) {
        observer_.lessonDone(PlanProgress::Result::Planned, QString());
        return;
    }
    fetch(contentId, label, grade);
}

LessonFetch::Outcome PlanRun::fetch(const QString &contentId, const QString &label,
                                    const QString &grade)
{
    LessonFetch fetch(network_, root_, settings_, [this](const QString &id) {
        return PortalClient(network_, settings_).playUrl(id);
    });
    fetch.setProgress([this](int completed, int segments, qint64 bytes) {
        observer_.segment(completed, segments, bytes);
    });
    running_ = &fetch;
    const LessonFetch::Outcome outcome = fetch.run(contentId, label, grade);
    running_ = nullptr;
    if (outcome != LessonFetch::Outcome::Cancelled)
        observer_.lessonDone(outcome == LessonFetch::Outcome::Done ? PlanProgress::Result::Fetched
                                                                   : PlanProgress::Result::Failed,
                             fetch.videoPath());
    return outcome;
}

void PlanRun::stop()
{
    stopped_ = true;
    if (running_)
        running_->cancel();
}
