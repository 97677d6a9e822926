/*
 * Cancels a plan from within the question it has just raised and checks the exact order of signals
 * around that moment. The data function crosses three situations with two moments of answering,
 * and the test collects the signals in one string list. A second plan on the same object then
 * shows that neither the cancel nor a late answer left anything behind, and the portal's record of
 * requests confirms it from the server's side.
 */
#include "download/planrun.h"
#include "net/network.h"
#include "support/settings.h"
#include "tests/support/awaited.h"
#include "tests/support/lessonportal.h"

#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(PlanRun::Question::Kind)

// A plan's questions as the command line answers them, from inside the
// signal, over HTTP on 127.0.0.1: a cancel while one is open, or answered
// but not yet taken up, ends the plan once and nothing runs after it.
class TestPlanQuestions : public QObject
{
    Q_OBJECT

private slots:
    void cancelDuringQuestion_data();
    void cancelDuringQuestion();
};

void TestPlanQuestions::cancelDuringQuestion_data()
{
    QTest::addColumn<PlanRun::Question::Kind>("kind");
    QTest::addColumn<bool>("fetchAgain");
    QTest::addColumn<bool>("answerFirst"); // answered, then cancelled; else the answer is late
    // Each pass adds three rows, six in all, with names such as "skip, answered late".
    for (const bool answerFirst : {true, false}) {
        const char *when = answerFirst ? ", answered first" : ", answered late";
        QTest::addRow("fetch again%s", when)
            << PlanRun::Question::Kind::FetchAgain << true << answerFirst;
        QTest::addRow("skip%s", when)
            << PlanRun::Question::Kind::FetchAgain << false << answerFirst;
        // fetchAgain has no effect in these rows: DayFailed is answered with acknowledge(), which
        // takes no argument.
        QTest::addRow("day's data failing%s", when)
            << PlanRun::Question::Kind::DayFailed << false << answerFirst;
    }
}

void TestPlanQuestions::cancelDuringQuestion()
{
    QFETCH(PlanRun::Question::Kind, kind);
    QFETCH(bool, fetchAgain);
    QFETCH(bool, answerFirst);
    LessonPortal portal;
    portal.serve({{"2020-03-02", {{"语文", "a", "71"}}}, {"2020-03-03", {{"语文", "b", "72"}}}}, 2,
                 "2020-03-02");
    Settings settings;
    settings.portalHost = portal.server().hostPort();
    Network network{settings};
    QTemporaryDir root;
    PlanRun::Hooks hooks;
    // Only lesson 71 counts as recorded, so it raises the FetchAgain question, while 73 in the
    // second plan runs through without one.
    hooks.recorded = [](const QString &contentId, const QString &) { return contentId == "71"; };
    PlanRun run(&network, settings, root.path(), hooks);
    QStringList events;
    connect(&run, &PlanRun::planStarted, [&] { events << "planStarted"; });
    connect(&run, &PlanRun::lessonStarted,
            [&](const QString &contentId) { events << "lessonStarted " + contentId; });
    connect(&run, &PlanRun::lessonDone, [&] { events << "lessonDone"; });
    connect(&run, &PlanRun::planEnded, [&] { events << "planEnded"; });
    const auto answer = [&] {
        if (kind == PlanRun::Question::Kind::DayFailed)
            run.acknowledge();
        else
            run.answer(fetchAgain);
    };
    // This runs inside the emitting call, so with answerFirst both the answer and the cancel
    // arrive before the run gets control back.
    connect(&run, &PlanRun::question, [&](const PlanRun::Question &question) {
        events << "question";
        QCOMPARE(question.kind, kind);
        if (answerFirst)
            answer();
        run.cancel();
    });
    awaitFinished(&run, &PlanRun::planEnded, [&] {
        run.begin(0);
        if (kind == PlanRun::Question::Kind::DayFailed) {
            run.allDays({{"2020-03-02", "day0", true}, {"2020-03-03", "day1", true}}, "一年级",
                        QString(), true);
        } else {
            run.lesson("71", "a", "一年级");
            run.lesson("72", "b", "一年级");
        }
    });
    QVERIFY(run.cancelled());
    // The late answer meets a plan that has already ended; a signal set off by it would show up in
    // the comparisons below.
    if (!answerFirst)
        answer();
    // A failing day asks before a lesson starts, so lessonStarted is expected only for FetchAgain.
    // Lesson 72 is queued there too, but must not appear.
    const QStringList asked =
        kind == PlanRun::Question::Kind::DayFailed
            ? QStringList{"planStarted", "question", "planEnded"}
            : QStringList{"planStarted", "lessonStarted 71", "question", "planEnded"};
    QCOMPARE(events, asked);

    // The next plan of the same run is all that happens from now on.
    awaitFinished(&run, &PlanRun::planEnded, [&] {
        run.begin(1);
        run.lesson("73", "c", "一年级");
    });
    // mid() drops the events of the cancelled plan, three or four depending on the kind.
    QCOMPARE(events.mid(asked.size()),
             QStringList({"planStarted", "lessonStarted 73", "lessonDone", "planEnded"}));
    QCOMPARE(portal.fetched(), QStringList{"73"});
    // The DayFailed rows queue day1 behind day0, and the cancel at the first question must keep it
    // from being requested.
    for (const TestPortal::Request &request : portal.server().requests())
        QVERIFY2(!request.target.contains("day1"), request.target.constData());
}

QTEST_MAIN(TestPlanQuestions)
#include "tst_planquestions.moc"
