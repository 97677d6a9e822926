#include "cli/commands.h"

#include "catalogue/gradeoffers.h"
#include "catalogue/grades.h"
#include "catalogue/listedlessons.h"
#include "catalogue/portalclient.h"
#include "catalogue/subjectchoice.h"
#include "catalogue/subjectkeys.h"
#include "catalogue/weekday.h"
#include "cli/output.h"
#include "cli/planreport.h"
#include "download/plan.h"
#include "download/planrun.h"
#include "download/records.h"
#include "download/rootlock.h"
#include "download/videoname.h"
#include "net/network.h"
#include "notice/desktopnotice.h"
#include "support/console.h"
#include "support/prompts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <utility>
#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace
{
void outputJson(const QJsonArray &array)
{
    outputText(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

// The window asks about a lesson the record holds; here the command line has
// already answered, for every such lesson at once.
class AnsweredPrompts : public Prompts
{
public:
    explicit AnsweredPrompts(bool again) : again_(again) {}
    void notice(const QString &text, const QString &detail = QString()) override
    {
        errorLine(QStringLiteral("quorvel-cli: ") + text +
                  (detail.isEmpty() ? QString() : QStringLiteral("：") + detail));
    }
    Answer question(const QString &, QuestionButtons) override
    {
        return again_ ? Answer::NoToAll : Answer::YesToAll;
    }
    void ask(const QString &text, QuestionButtons buttons,
             std::function<void(Answer)> answered) override
    {
        answered(question(text, buttons));
    }
    void tell(const QString &text, const QString &detail,
              std::function<void()> acknowledged) override
    {
        notice(text, detail);
        acknowledged();
    }
    // Nothing stays open.
    void withdraw() override {}

private:
    bool again_;
};
} // namespace

CliCommands::CliCommands(const CliRequest &request)
    : request_(request), network_(new Network(request.settings))
{
}

CliCommands::~CliCommands()
{
    // Its requests go before the client they run on.
    plan_.reset();
    delete network_;
}

void CliCommands::start()
{
    if (request_.command == CliRequest::Command::Get ||
        request_.command == CliRequest::Command::Sync) {
        const int code = request_.command == CliRequest::Command::Get ? get() : sync();
        if (!plan_)
            emit finished(code);
        return;
    }
    // Standard output holds the listing alone; what the shared code has to
    // say on the way (a lesson left out as unreadable) goes beside it.
    setConsoleSink(
        [](const ConsoleEvent &event) { errorLine(QStringLiteral("quorvel-cli: ") + event.text); });
    const int code = list();
    setConsoleSink(nullptr);
    emit finished(code);
}

int CliCommands::list()
{
    if (request_.command == CliRequest::Command::Grades)
        return grades();
    return request_.command == CliRequest::Command::Days ? days() : lessons();
}

void CliCommands::cancel()
{
    // A running plan ends from the event loop, saying where it stopped.
    if (plan_ && plan_->running())
        return plan_->cancel();
    // A portal request under way, and any that would start, ends at once.
    QCoreApplication::exit();
}

QString CliCommands::gradeName() const
{
    return gradeName(request_.grade);
}

QString CliCommands::gradeName(int grade)
{
    return gradeNames().value(grade);
}

int CliCommands::grades()
{
    QJsonArray array;
    for (int id = 0; id < gradeCount; ++id) {
        const QString name = QString::fromUtf8(gradeTable[id].name);
        const QString button = QString::fromUtf8(gradeTable[id].button);
        if (request_.json)
            array.append(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("name"), name},
                                     {QStringLiteral("button"), button}});
        else
            outputLine(QString::number(id) + QLatin1Char('\t') + name +
                       (button != name ? QLatin1Char('\t') + button : QString()));
    }
    if (request_.json)
        outputJson(array);
    return ExitDone;
}

Result<QList<DateEntry>> CliCommands::teachingDays(int grade)
{
    const PortalAnswer answer = PortalClient(network_, request_.settings).datePage(grade);
    if (answer.outcome.cancelled())
        return {answer.outcome};
    if (!answer.days || (answer.days->isEmpty() && answer.outcome.failed())) {
        portalFailed(QStringLiteral("%1的教学日期").arg(gradeName(grade)), answer.outcome.cause);
        return {Outcome::failure(answer.outcome.cause)};
    }
    if (answer.days->isEmpty()) {
        const QString none = QStringLiteral("%1没有教学日").arg(gradeName(grade));
        errorLine(QStringLiteral("quorvel-cli: ") + none);
        return {Outcome::failure(none)};
    }
    return {Outcome::success(), *answer.days};
}

int CliCommands::days()
{
    const Result<QList<DateEntry>> days = teachingDays(request_.grade);
    if (!days.ok())
        return ExitFailed;
    QStringList lines;
    QJsonArray array;
    for (const DateEntry &entry : days.value) {
        const std::optional<QString> weekday = weekDayName(entry.text);
        if (!weekday) {
            portalFailed(QStringLiteral("%1的教学日期").arg(gradeName()),
                         QStringLiteral("日期页中有一项不是日期：") + entry.text);
            return ExitFailed;
        }
        lines << entry.text + QLatin1Char(' ') + *weekday;
        array.append(QJsonObject{{QStringLiteral("position"), lines.size()},
                                 {QStringLiteral("date"), entry.text},
                                 {QStringLiteral("weekday"), *weekday}});
    }
    if (request_.json)
        outputJson(array);
    else
        for (const QString &line : lines)
            outputLine(line);
    return ExitDone;
}

std::optional<DateEntry> CliCommands::requestedDay(const QList<DateEntry> &days)
{
    if (request_.dayPosition > 0 && request_.dayPosition <= days.size())
        return days.at(request_.dayPosition - 1);
    for (const DateEntry &entry : days) {
        if (request_.dayDate.isValid() && readDate(entry.text) == request_.dayDate)
            return entry;
    }
    errorLine(request_.dayPosition > 0
                  ? QStringLiteral("quorvel-cli: %1只有%2个教学日，没有第%3个")
                        .arg(gradeName())
                        .arg(days.size())
                        .arg(request_.dayPosition)
                  : QStringLiteral("quorvel-cli: %1没有 %2 这个教学日（见 quorvel-cli days %1）")
                        .arg(gradeName(), request_.dayDate.toString(Qt::ISODate)));
    errorLine(cliUsage());
    return std::nullopt;
}

std::optional<DayListing> CliCommands::listDay(const DateEntry &day)
{
    if (!day.hasValue) {
        portalFailed(QStringLiteral("%1的课程").arg(day.text),
                     QStringLiteral("日期页没有给出这一天的值"));
        return std::nullopt;
    }
    const PortalAnswer answer = PortalClient(network_, request_.settings).lessonData(day.value);
    if (!answer.lessons) {
        if (!answer.outcome.cancelled())
            portalFailed(QStringLiteral("%1的课程").arg(day.text), answer.outcome.cause);
        return std::nullopt;
    }
    return dayListing(listedLessons(*answer.lessons, gradeName()),
                      unlistedMalformed(*answer.lessons));
}

// As the window after a day is chosen: a subject box ticks the editions that
// the day left enabled, and the ticked keys pick the lessons.
LessonIndex CliCommands::pickedLessons(const DayListing &listing) const
{
    if (request_.subjectBoxes.isEmpty() && request_.subjectKeys.isEmpty())
        return listing.index;
    const QStringList ticked = tickedBoxes(request_.subjectBoxes, dayBoxes(listing.names));
    return chosenDayLessons(listing.index,
                            subjectKeysText(ticked) + request_.subjectKeys.join(QString()), false);
}

QString CliCommands::videoPath(const QString &contentId, const QString &label) const
{
    // A plan of several grades (sync) knows the running lesson's.
    const QString grade =
        plan_ && !plan_->lessonGrade().isEmpty() ? plan_->lessonGrade() : gradeName();
    const Settings::Container container = request_.settings.container;
    const QString planned = ::videoPath(request_.out, grade, label, contentId, container);
    // A lesson fetched before may be in the other form: the transport stream
    // that stood in for an MP4 file whose remux failed, or a run with the
    // other container.
    const QString other = ::videoPath(
        request_.out, grade, label, contentId,
        container == Settings::Container::Ts ? Settings::Container::Mp4 : Settings::Container::Ts);
    return !QFileInfo::exists(planned) && QFileInfo::exists(other) ? other : planned;
}

void CliCommands::portalFailed(const QString &what, const QString &why) const
{
    errorLine(QStringLiteral("quorvel-cli: 无法获取%1（%2）：%3")
                  .arg(what, request_.settings.portalHost, why));
}

void CliCommands::noLessonMatched() const
{
    errorLine(QStringLiteral("quorvel-cli: %1没有符合所选日期和科目的课程").arg(gradeName()));
}

int CliCommands::lessons()
{
    const Result<QList<DateEntry>> days = teachingDays(request_.grade);
    if (!days.ok())
        return ExitFailed;
    const std::optional<DateEntry> day = requestedDay(days.value);
    if (!day)
        return ExitUsage;
    const std::optional<DayListing> listing = listDay(*day);
    if (!listing)
        return ExitFailed;
    QJsonArray array;
    const LessonIndex picked = pickedLessons(*listing);
    if (picked.isEmpty())
        noLessonMatched();
    for (const IndexedLesson &lesson : picked) {
        const bool held = isRecorded(request_.out, lesson.contentId, lesson.label);
        if (request_.json)
            array.append(
                QJsonObject{{QStringLiteral("label"), lesson.label},
                            {QStringLiteral("contentId"), lesson.contentId},
                            {QStringLiteral("subjectKey"), lesson.subjectKey},
                            {QStringLiteral("recorded"), held},
                            {QStringLiteral("path"), videoPath(lesson.contentId, lesson.label)}});
        else
            outputLine(QStringList{withVisibleControls(lesson.label),
                                   withVisibleControls(lesson.contentId),
                                   withVisibleControls(lesson.subjectKey),
                                   held ? QStringLiteral("已下载") : QStringLiteral("未下载")}
                           .join(QLatin1Char('\t')));
    }
    if (request_.json)
        outputJson(array);
    return ExitDone;
}

int CliCommands::getDay(const QList<DateEntry> &days)
{
    const std::optional<DateEntry> day = requestedDay(days);
    if (!day)
        return ExitUsage;
    const std::optional<DayListing> listing = listDay(*day);
    if (!listing)
        return ExitFailed;
    const LessonIndex lessons = pickedLessons(*listing);
    if (lessons.isEmpty())
        noLessonMatched();
    plan_->begin(lessons.size());
    plan_->lessons(lessons, gradeName());
    return ExitDone;
}

bool CliCommands::lockRoot()
{
    // As in the window: one program at a time in a download root, and no
    // plan whose lessons could not be recorded. A dry run writes nothing, so
    // it takes no lock (which would make the folder).
    Outcome ready;
    if (!request_.dryRun)
        ready = rootLock_.emplace(request_.out).acquire();
    if (ready.ok())
        ready = checkRecord(request_.out);
    if (ready.ok())
        return true;
    errorLine(QStringLiteral("quorvel-cli: ") + ready.cause);
    return false;
}

int CliCommands::get()
{
    if (!lockRoot())
        return ExitFailed;
    const Result<QList<DateEntry>> days = teachingDays(request_.grade);
    if (!days.ok())
        return ExitFailed;
    makePlan();
    if (!request_.allDays) {
        const int code = getDay(days.value);
        if (code != ExitDone) {
            plan_.reset();
            return code;
        }
    } else {
        plan_->begin(0);
        getAllDays(days.value, {request_.grade, request_.subjectBoxes, request_.subjectKeys});
    }
    connect(plan_.get(), &PlanRun::planEnded, this, &CliCommands::gotten);
    return ExitDone;
}

// Never asks: a lesson the record holds is skipped, and what an earlier run
// left unfinished is taken up where it stopped. A grade whose days cannot be
// had fails the run, the other grades are fetched all the same.
int CliCommands::sync()
{
    if (!lockRoot())
        return ExitFailed;
    QList<QPair<SyncGrade, QList<DateEntry>>> grades;
    for (const SyncGrade &grade : std::as_const(request_.syncGrades)) {
        const Result<QList<DateEntry>> days = teachingDays(grade.grade);
        if (days.outcome.cancelled())
            return ExitFailed;
        if (days.ok())
            grades.append({grade, days.value});
        else
            ++failedDays_;
    }
    makePlan();
    // Each grade's days in turn, the plan begun only once the listings'
    // waits are over, so that nothing of it runs inside them.
    plan_->begin(0);
    for (const auto &grade : std::as_const(grades))
        getAllDays(grade.second, grade.first);
    connect(plan_.get(), &PlanRun::planEnded, this, &CliCommands::gotten);
    return ExitDone;
}

// The plan, its report, and the decisions the window would ask the user for,
// answered by the request.
void CliCommands::makePlan()
{
    prompts_ = std::make_unique<AnsweredPrompts>(request_.again);
    PlanReport::Options options;
    options.verbosity = request_.verbosity;
    options.json = request_.json;
    options.live = isatty(fileno(stderr)) && !request_.dryRun;
    options.dryRun = request_.dryRun;
    options.videoPath = [this](const QString &contentId, const QString &label) {
        return videoPath(contentId, label);
    };
    report_ = std::make_unique<PlanReport>(options);
    PlanRun::Hooks hooks;
    hooks.recorded = [this](const QString &contentId, const QString &label) {
        return isRecorded(request_.out, contentId, label);
    };
    plan_ = std::make_unique<PlanRun>(network_, request_.settings, request_.out, std::move(hooks));
    plan_->setDryRun(request_.dryRun);
    observePlan(*plan_, *report_);
    connect(plan_.get(), &PlanRun::question, this, &CliCommands::planQuestion);
}

void CliCommands::planQuestion(const PlanRun::Question &question)
{
    if (question.kind == PlanRun::Question::Kind::DayFailed) {
        ++failedDays_;
        portalFailed(QStringLiteral("%1的课程").arg(question.day.text),
                     question.why.isEmpty() ? QStringLiteral("日期页没有给出这一天的值")
                                            : question.why);
        return plan_->acknowledge();
    }
    const QString label = question.label;
    decideFetchAgain(
        remembered_, *prompts_, label, [this, label](RecordedLessons kept, bool again) {
            remembered_ = kept;
            const QString video = videoPath(report_->contentId(), label);
            if (!again && !QFileInfo::exists(video))
                errorLine(QStringLiteral("quorvel-cli: 下载记录中有此课，但视频不在文件夹中：%1"
                                         "（用 --again 重新下载）")
                              .arg(video));
            plan_->answer(again);
        });
}

// As the window with no day chosen: a subject box ticks the editions the
// grade offers, and ticking as many boxes as the grade counts as all its
// subjects fetches every lesson.
void CliCommands::getAllDays(const QList<DateEntry> &days, const SyncGrade &grade)
{
    const QStringList ticked = tickedBoxes(grade.subjectBoxes, offeredBoxes(grade.grade));
    const bool all = (grade.subjectBoxes.isEmpty() && grade.subjectKeys.isEmpty()) ||
                     (!ticked.isEmpty() && choosePlan(grade.grade, 0, ticked.size()).allLessons);
    plan_->allDays(days, gradeName(grade.grade),
                   subjectKeysText(ticked) + grade.subjectKeys.join(QString()), all);
}

void CliCommands::gotten()
{
    const bool sync = request_.command == CliRequest::Command::Sync;
    if (request_.allDays && report_->lessons() == 0 && !plan_->cancelled())
        noLessonMatched();
    report_->summary(plan_->cancelled());
    if (sync)
        notifySynced();
    rootLock_.reset();
    emit finished(report_->failed() > 0 || failedDays_ > 0 ? ExitFailed : ExitDone);
}

// Nobody watches a sync: what it brought, or that something failed, is told
// on the desktop once. A run that found nothing new says nothing.
void CliCommands::notifySynced() const
{
    const int fetched = report_->fetched();
    const int failed = report_->failed() + failedDays_;
    if (fetched == 0 && failed == 0)
        return;
    QStringList body;
    if (fetched > 0)
        body << QStringLiteral("新下载%1课，存于%2").arg(fetched).arg(request_.out);
    if (report_->failed() > 0)
        body << QStringLiteral("%1课下载失败，下次运行时再试").arg(report_->failed());
    if (failedDays_ > 0)
        body << QStringLiteral("%1个年级或教学日的课程列表未能获取").arg(failedDays_);
    notifyDesktop(failed > 0 ? QStringLiteral("Quorvel：课程同步有失败")
                             : QStringLiteral("Quorvel：有新课程"),
                  body.join(QLatin1Char('\n')), NoticeDelivery::AwaitAnswer);
}
