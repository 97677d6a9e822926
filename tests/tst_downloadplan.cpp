/*
 * Presses the download button of a real MyWindow against a local LessonPortal and checks what was
 * requested, asked, told, recorded and left on disk. Each test first serves days and lessons, then
 * chooses grade, day and boxes in that order, queues answers in prompts_, clicks, and waits with
 * waitForPlan, since the click returns while the plan may still be running. Window, portal and
 * console capture are made anew for each data row, and the download folder is emptied. The later
 * tests stop a plan midway, by closing the window or by a signal, and check what remains.
 */
#include "support/settings.h"
#include "support/stopsignals.h"
#include "tests/support/lessonportal.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"
#include "tests/support/windowplan.h"
#include "window/mywindow.h"

#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace
{
// Gives the text a lesson has as a line of the record and, with .mp4 added, as the name of its
// video.
QString label(const QString &date, const QString &grade, const FakeLesson &lesson)
{
    return LessonPortal::label(date, grade, lesson);
}
} // namespace

// QTest::addColumn and QFETCH need the answer list to be a known metatype.
Q_DECLARE_METATYPE(QList<Answer>)
Q_DECLARE_METATYPE(QuestionButtons)

// The download button over HTTP on 127.0.0.1: which lessons each plan
// fetches, the questions it asks, and the lock while it runs.
class TestDownloadPlan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noGrade();
    void questionsAnsweredNo_data();
    void questionsAnsweredNo();
    void chosenDayWithoutLessons();
    void chosenDayFetchesEveryLessonOfKey();
    void chosenDayAllLessons();
    void allDaysPlans_data();
    void allDaysPlans();
    void failedDayInTheMiddle();
    void malformedLessonsLeftOut_data();
    void malformedLessonsLeftOut();
    void recordedLessons_data();
    void recordedLessons();
    void lockedWhileRunning();
    void refusedPlans_data();
    void refusedPlans();
    void titlesWithControlCharacters_data();
    void titlesWithControlCharacters();
    void secondCopyFetchesNothing();
    void staleLockTakenOver();
    void unwritableRecordFetchesNothing();
    void closingStopsDownload();
    void closingQuitsDuringDownload();
    void closingKeepsSegmentsForTheNextDownload();
    void signalQuitsDuringDownload_data();
    void signalQuitsDuringDownload();

private:
    // How the lessons of the chosen grade or day came to be missing.
    enum Failure { OtherGradesDay, EarlierDay, OtherGradesDates, NoDays };

    // The id is one less than the grade's number: 0 is 一年级 and 6 is 七年级. The tests choose a day
    // right after this call, so they count on the grade's days having loaded or failed when it
    // returns.
    void chooseGrade(int gradeId) { window_->btn_group->button(gradeId)->click(); }
    // Emits what a user's pick would emit; the emission itself does not move the box's current
    // index. Entry 0 stands for no day, so the first day is 1.
    void chooseDate(int index) { emit window_->combox_date->activated(index); }
    // A click toggles, so a second call for the same box would clear it. The name is the widget's
    // object name and must exist, as the result of the search is used unchecked.
    void tick(const char *box) { window_->findChild<QCheckBox *>(box)->click(); }
    // Content ids in the order their lessons were fetched, added up over all requests of one test.
    QStringList fetched() const { return portal_->fetched(); }
    QStringList recordLines() const { return LessonPortal::recordLines(root_.path()); }
    void showSlowLesson(const QString &contentId);
    void verifyStoppedLesson(const QString &contentId);

    std::unique_ptr<LessonPortal> portal_;
    std::unique_ptr<MyWindow> window_;
    // Shared with the ScriptedPrompts inside the window: the test puts answers in and reads the
    // questions and notices back, both of which add up until the next init().
    ScriptedPrompts::Shared prompts_;
    // One folder for the whole run; init() empties it, so no record, cache or lock passes from one
    // test to the next.
    QTemporaryDir root_;
    std::unique_ptr<ConsoleCapture> console_;
};

// Runs before each data row, not just before each test function. The portal comes first because
// the window's settings need its address.
void TestDownloadPlan::init()
{
    portal_ = std::make_unique<LessonPortal>();
    Settings settings;
    settings.portalHost = portal_->server().hostPort();
    // Short, so that the test of a grade list that comes too late, after 1500 ms, does not take
    // long.
    settings.timeoutMs = 1000;
    // Cleared before the new window's prompts are built on it; otherwise questions and unused
    // answers of the previous row would count in this one.
    prompts_ = {};
    window_ = std::make_unique<MyWindow>(settings);
    window_->setPrompts(std::make_unique<ScriptedPrompts>(prompts_));
    // This removes the folder itself too, hence the mkpath that follows.
    QDir(root_.path()).removeRecursively();
    QDir().mkpath(root_.path());
    window_->download_path = root_.path();
    // Made last, so the lines a test reads start after the window has been set up.
    console_ = std::make_unique<ConsoleCapture>();
}

// Takes things down in the reverse order of init(), the window before the portal it sends its
// requests to.
void TestDownloadPlan::cleanup()
{
    console_.reset();
    window_.reset();
    portal_.reset();
}

void TestDownloadPlan::noGrade()
{
    // A value left over from an earlier request; even a refused request has to set it back to 0.
    window_->yes_to_all = 2;
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(prompts_.notices, QStringList{"下载前，请选择要下载的年级"});
    QVERIFY(prompts_.questions.isEmpty());
    // The grade's days are requested by choosing a grade, so without one the portal hears nothing
    // at all.
    QVERIFY(portal_->server().requests().isEmpty());
    QCOMPARE(window_->yes_to_all, 0);
}

// The question names the grade by number, the grade id plus one: 6 gives 7年级, 9 gives 10年级 and 10
// gives 11年级. The last two rows keep their wording whatever the grade.
void TestDownloadPlan::questionsAnsweredNo_data()
{
    QTest::addColumn<int>("gradeId");
    QTest::addColumn<bool>("chooseDay");
    QTest::addColumn<bool>("tickBox");
    QTest::addColumn<QString>("question");
    QTest::newRow("no day, no box, 七年级")
        << 6 << false << false
        << "日期和课程均未选择，将下载【7年级】所有日期和所有课程。\n===>点击【No】返回修改。";
    QTest::newRow("no day, no box, 十年级")
        << 9 << false << false
        << "日期和课程均未选择，将下载【10年级】所有日期和所有课程。\n===>点击【No】返回修改。";
    QTest::newRow("no day, no box, 十一年级")
        << 10 << false << false
        << "日期和课程均未选择，将下载【11年级】所有日期和所有课程。\n===>点击【No】返回修改。";
    QTest::newRow("a day, no box")
        << 6 << true << false
        << "未选择任何课程，将下载对应日期内所有可下载课程。\n===>点击【No】返回修改。";
    QTest::newRow("no day, a box")
        << 6 << false << true << "未选择日期，将下载所有日期已选课程。\n===>点击【No】返回修改。";
}

// No to the question: nothing is requested and nothing is written.
void TestDownloadPlan::questionsAnsweredNo()
{
    QFETCH(int, gradeId);
    QFETCH(bool, chooseDay);
    QFETCH(bool, tickBox);
    QFETCH(QString, question);
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "11"}}}});
    chooseGrade(gradeId);
    if (chooseDay)
        chooseDate(1);
    if (tickBox)
        tick("cb_yw");
    // Counted after grade and day have loaded, so the comparison below sees just what the download
    // button adds.
    const int requests = portal_->server().requests().size();
    prompts_.answers << Answer::No;
    window_->yes_to_all = 1;
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(prompts_.questions.size(), 1);
    QCOMPARE(prompts_.questions.at(0).first, question);
    QCOMPARE(prompts_.questions.at(0).second, QuestionButtons::YesNo);
    QCOMPARE(portal_->server().requests().size(), requests);
    QVERIFY(console_->lines.isEmpty());
    QCOMPARE(window_->yes_to_all, 0);
}

void TestDownloadPlan::chosenDayWithoutLessons()
{
    // 音乐 is not among the subjects the program downloads, so the day has a lesson but none to
    // fetch. The question is still asked, and Yes to it leads to an empty plan without a console
    // line.
    portal_->serve({{"2020-03-02", {{"音乐", "欣赏", "11"}}}});
    chooseGrade(0);
    chooseDate(1);
    prompts_.answers << Answer::Yes;
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(prompts_.questions.size(), 1);
    QVERIFY(fetched().isEmpty());
    QVERIFY(console_->lines.isEmpty());
}

// Three lessons under one key, its box ticked: all three are fetched.
void TestDownloadPlan::chosenDayFetchesEveryLessonOfKey()
{
    // The 语文 lesson stands between those of the ticked key, so the result shows both that it is
    // passed over and that the others keep the day's order.
    const QList<FakeLesson> lessons = {{"数学", "（人教版）相交线", "31"},
                                       {"语文", "古诗", "32"},
                                       {"数学", "（人教版）平行线", "33"},
                                       {"数学", "（人教版）命题", "34"}};
    portal_->serve({{"2020-03-02", lessons}});
    chooseGrade(6);
    chooseDate(1);
    tick("cb_sx_rj");
    window_->btn_down->click();
    waitForPlan(*window_);
    QVERIFY(prompts_.questions.isEmpty());
    QCOMPARE(fetched(), QStringList({"31", "33", "34"}));
    QCOMPARE(recordLines(), QStringList({label("2020-03-02", "七年级", lessons.at(0)),
                                         label("2020-03-02", "七年级", lessons.at(2)),
                                         label("2020-03-02", "七年级", lessons.at(3))}));
    // Videos go into a folder named after the grade, below the download folder.
    QVERIFY(QFile::exists(root_.path() + "/七年级/" + label("2020-03-02", "七年级", lessons.at(3)) +
                          ".mp4"));
}

void TestDownloadPlan::chosenDayAllLessons()
{
    // With no box ticked, Yes means every downloadable lesson of the day: 41 and 43 are fetched,
    // while 42, a 音乐 lesson, is left out even here.
    portal_->serve(
        {{"2020-03-02",
          {{"数学", "（人教版）相交线", "41"}, {"音乐", "欣赏", "42"}, {"语文", "古诗", "43"}}}});
    chooseGrade(6);
    chooseDate(1);
    prompts_.answers << Answer::Yes;
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(fetched(), QStringList({"41", "43"}));
}

void TestDownloadPlan::allDaysPlans_data()
{
    // The same seven boxes that leave out 52 for 一年级 are joined by three more for 三年级, and then 52
    // is fetched: ticking all ten counts as a plan of all lessons, not as a choice of ten
    // subjects. The 音乐 lesson 50 is expected in no row.
    QTest::addColumn<int>("gradeId");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("expected");
    // 数学苏教 matches no box: only a plan of all lessons fetches it.
    QTest::newRow("一年级, all 7 ticked: the ticked subjects")
        << 0 << QStringList{"cb_yw",    "cb_df",    "cb_sx_rj", "cb_sx_bsd",
                            "cb_kx_kj", "cb_kx_xj", "cb_kx_yj"}
        << QStringList{"51", "53", "54"};
    QTest::newRow("三年级, all 10 ticked: every lesson")
        << 2 << QStringList{"cb_yw",    "cb_df",    "cb_sx_rj", "cb_sx_bsd", "cb_en_rj",
                            "cb_en_wy", "cb_en_kp", "cb_kx_kj", "cb_kx_xj",  "cb_kx_yj"}
        << QStringList{"51", "52", "53", "54"};
    QTest::newRow("三年级, 语文 only") << 2 << QStringList{"cb_yw"} << QStringList{"53"};
    QTest::newRow("no box: every lesson")
        << 0 << QStringList() << QStringList{"51", "52", "53", "54"};
}

void TestDownloadPlan::allDaysPlans()
{
    QFETCH(int, gradeId);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, expected);
    portal_->serve(
        {{"2020-03-02", {{"数学", "（人教版）加法", "51"}, {"数学", "（苏教版）减法", "52"}}},
         {"2020-03-03", {{"音乐", "欣赏", "50"}, {"语文", "古诗", "53"}}},
         {"2020-03-04", {{"科学", "（教科版）空气", "54"}}}});
    chooseGrade(gradeId);
    for (const QString &box : boxes)
        tick(box.toLatin1().constData());
    // One entry for each ticked box, which also proves that each click took effect and no box was
    // disabled for this grade.
    QCOMPARE(window_->list_yx.size(), boxes.size());
    prompts_.answers << Answer::Yes;
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(prompts_.questions.size(), 1);
    QCOMPARE(fetched(), expected);
    QCOMPARE(recordLines().size(), expected.size());
}

void TestDownloadPlan::failedDayInTheMiddle()
{
    // The last two arguments are the number of segments in a lesson and the date whose answer
    // fails. Lesson 63 lies on that date, between two days that load.
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "61"}}},
                    {"2020-03-05", {{"语文", "日记", "63"}}},
                    {"2020-03-06", {{"语文", "作文", "62"}}}},
                   2, "2020-03-05");
    chooseGrade(0);
    prompts_.answers << Answer::Yes;
    window_->btn_down->click();
    waitForPlan(*window_);
    // One notice for the failed day, and the plan goes on: 62, from the day after it, is still
    // fetched.
    QCOMPARE(prompts_.notices, QStringList{"获取失败~请重试"});
    QCOMPARE(fetched(), QStringList({"61", "62"}));
}

void TestDownloadPlan::malformedLessonsLeftOut_data()
{
    QTest::addColumn<bool>("chooseDay");
    QTest::newRow("the chosen day") << true;
    QTest::newRow("every day") << false;
}

// A day with an unreadable lesson: the others are fetched, the unreadable
// one is named on the console and nothing else happens to it.
void TestDownloadPlan::malformedLessonsLeftOut()
{
    QFETCH(bool, chooseDay);
    // The first day is served empty so that it appears in the date list; its lessons are then
    // replaced by the hand-written answer below. The order matters, as that answer has to stand in
    // place of the served one.
    portal_->serve({{"2020-03-02", {}}, {"2020-03-03", {{"语文", "日记", "72"}}}});
    portal_->server().setAnswer(
        "/api/special/elyb/jydata?p=day0",
        TestPortal::ok(
            R"({"date":"2020-03-02","data":[{"data":[)"
            R"({"title":"数学","aspect":"（人教版）加法","author":"李","contentId":"70"},)"
            R"({"title":"班会","aspect":null,"author":"李","contentId":"79"},)"
            R"({"title":"语文","aspect":"古诗","author":"李","contentId":"71"}]}]})",
            "application/json"));
    chooseGrade(0);
    if (chooseDay)
        chooseDate(1);
    prompts_.answers << Answer::Yes;
    window_->btn_down->click();
    waitForPlan(*window_);
    QVERIFY(prompts_.notices.isEmpty());
    // The chosen day gives 70 and 71; a plan of every day adds 72 from the day that follows.
    QCOMPARE(fetched(), chooseDay ? QStringList({"70", "71"}) : QStringList({"70", "71", "72"}));
    QCOMPARE(recordLines().size(), fetched().size());
    // Group and lesson are counted from 1: the lesson with the null aspect is the second in the
    // first group.
    const QString line = "课程数据有误，未列出：第1组第2节（缺少课题），标题：班会，内容编号：79";
    QCOMPARE(console_->lines.count(line), 1);
}

// Yes skips a recorded lesson and No downloads it again. In the last row 71 is skipped, 72 fetched
// again, and Yes to All settles 73, which makes three questions and the fetches 72 and 74. Lesson
// 74 is not in the record, so it is fetched in each row without a question.
void TestDownloadPlan::recordedLessons_data()
{
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("lines"); // the plan's own lines, in order
    QTest::addColumn<QStringList>("expected");
    const QStringList labels = {label("2020-03-02", "一年级", {"语文", "a", "71"}),
                                label("2020-03-02", "一年级", {"语文", "b", "72"}),
                                label("2020-03-02", "一年级", {"语文", "c", "73"})};
    QTest::newRow("Yes to All") << QList<Answer>{Answer::YesToAll} << 1
                                << QStringList{"跳过已下载：" + labels[0],
                                               "跳过已下载：" + labels[1],
                                               "跳过已下载：" + labels[2]}
                                << QStringList{"74"};
    QTest::newRow("No to All") << QList<Answer>{Answer::NoToAll} << 1
                               << QStringList{"重复下载：" + labels[0], "重复下载：" + labels[1],
                                              "重复下载：" + labels[2]}
                               << QStringList{"71", "72", "73", "74"};
    QTest::newRow("Yes, then No, then Yes to All")
        << QList<Answer>{Answer::Yes, Answer::No, Answer::YesToAll} << 3
        << QStringList{"跳过已下载：" + labels[0], "重复下载：" + labels[1],
                       "跳过已下载：" + labels[2]}
        << QStringList{"72", "74"};
}

// Lessons the record holds: the question, its answer remembered for the rest
// of the request, and asked afresh by the next request.
void TestDownloadPlan::recordedLessons()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(int, questions);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    const QList<FakeLesson> lessons = {
        {"语文", "a", "71"}, {"语文", "b", "72"}, {"语文", "c", "73"}, {"语文", "d", "74"}};
    portal_->serve({{"2020-03-02", lessons}});
    // Written by hand in the form the program reads, one label a line, for the first three
    // lessons.
    QFile record(root_.path() + "/ydown.txt");
    QVERIFY(record.open(QIODevice::WriteOnly));
    for (int i = 0; i < 3; ++i)
        record.write((label("2020-03-02", "一年级", lessons.at(i)) + "\n").toUtf8());
    record.close();
    chooseGrade(0);
    chooseDate(1);
    tick("cb_yw");
    prompts_.answers = answers;
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(prompts_.questions.size(), questions);
    QCOMPARE(prompts_.questions.at(0).first, "课程【" +
                                                 label("2020-03-02", "一年级", lessons.at(0)) +
                                                 "】已下载。\n    点击【Yes】跳过下载。");
    QCOMPARE(prompts_.questions.at(0).second, QuestionButtons::YesToAllYesNoNoToAll);
    // The console also carries the progress of the downloads, so just the lines about recorded
    // lessons are kept for the comparison.
    QStringList planLines;
    for (const QString &line : console_->lines)
        if (line.startsWith("跳过已下载：") || line.startsWith("重复下载："))
            planLines << line;
    QCOMPARE(planLines, lines);
    QCOMPARE(fetched(), expected);
    // No question went beyond the scripted answers, so the plan asked no more often than the row
    // allows.
    QCOMPARE(prompts_.unscripted, 0);
    QCOMPARE(window_->yes_to_all, 0);

    // The next request asks again, for each of the four lessons now recorded.
    window_->btn_down->click();
    waitForPlan(*window_);
    // The questions of both requests add up: the first row expects 1 + 4 = 5, the last 3 + 4 = 7.
    // A remembered answer would have kept the number lower.
    QCOMPARE(prompts_.questions.size(), questions + 4);
}

// While a plan runs the controls that could disturb it take no input, and
// all come back as they were.
void TestDownloadPlan::lockedWhileRunning()
{
    portal_->serve(
        {{"2020-03-02", {{"数学", "（人教版）加法", "81"}, {"数学", "（人教版）减法", "82"}}}});
    chooseGrade(0);
    chooseDate(1);
    tick("cb_sx_rj");
    const QList<QWidget *> controls = {window_->btn_down, window_->radio_3, window_->combox_date,
                                       window_->cb_sx,    window_->btn_dz,  window_->btn_qk};
    // Disabled before the plan starts, so unlocking must not enable it: the controls return to
    // their former state, not simply to enabled.
    QVERIFY(!window_->cb_yw->isEnabled()); // no 语文 lesson this day
    // Holds the segments back long enough for the plan to be still running when the timer below
    // fires at 100 ms.
    portal_->segmentDelayMs = 150;
    bool checked = false;
    QTimer::singleShot(100, this, [&] {
        for (QWidget *control : controls)
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        // Clicks on disabled buttons do nothing; the checks after the plan show that no second
        // plan started and the grade stayed the same.
        window_->btn_down->click();
        window_->radio_3->click();
        checked = true;
    });
    window_->btn_down->click();
    waitForPlan(*window_);
    // A failed check inside the lambda leaves just the lambda, and the timer might not fire in
    // time; either way this flag would still be false.
    QVERIFY(checked);
    QCOMPARE(fetched(), QStringList({"81", "82"}));
    QCOMPARE(window_->grade_id, 0);
    for (QWidget *control : controls)
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(!window_->cb_yw->isEnabled());
    QCOMPARE(window_->list_yx.size(), 1);
}

void TestDownloadPlan::refusedPlans_data()
{
    // Failure is stored as an int, which needs no metatype of its own.
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("tickBox");
    QTest::addColumn<QStringList>("notices"); // before the download button
    const QStringList dayFailed{"获取失败~请重试"};
    QTest::newRow("other grade's day, no box") << int(OtherGradesDay) << false << dayFailed;
    QTest::newRow("other grade's day, a box") << int(OtherGradesDay) << true << dayFailed;
    QTest::newRow("earlier day of the grade, no box") << int(EarlierDay) << false << dayFailed;
    QTest::newRow("earlier day of the grade, a box") << int(EarlierDay) << true << dayFailed;
    QTest::newRow("other grade's dates, no box")
        << int(OtherGradesDates) << false << QStringList{"链接错误"};
    QTest::newRow("other grade's dates, a box")
        << int(OtherGradesDates) << true << QStringList{"链接错误"};
    QTest::newRow("grade without days") << int(NoDays) << false << QStringList{"请勿快速点击"};
}

// The grade's days or the chosen day's lessons did not load: the download
// button says so instead of asking, and fetches nothing left from another
// grade or day.
void TestDownloadPlan::refusedPlans()
{
    QFETCH(int, failure);
    QFETCH(bool, tickBox);
    QFETCH(QStringList, notices);
    const QList<FakeLesson> lessons = {{"语文", "古诗", "95"}};
    portal_->serve({{"2020-03-02", lessons}, {"2020-03-03", lessons}});
    chooseGrade(0);
    if (failure == OtherGradesDay || failure == EarlierDay) {
        // A first day loads properly, so its lesson is in dict_id. That is the leftover which must
        // not be fetched once the next choice fails.
        chooseDate(1);
        QCOMPARE(window_->dict_id.size(), 1);
        // Served anew with one failing date: 2020-03-02, entry 1, for the other grade, or
        // 2020-03-03, entry 2, for the same grade. This has to precede choosing the other grade,
        // which loads its days from what is served now.
        portal_->serve({{"2020-03-02", lessons}, {"2020-03-03", lessons}}, 2,
                       failure == OtherGradesDay ? "2020-03-02" : "2020-03-03");
        if (failure == OtherGradesDay)
            chooseGrade(1);
        chooseDate(failure == OtherGradesDay ? 1 : 2);
    } else if (failure == OtherGradesDates) {
        TestPortal::Answer slow = TestPortal::ok("<select></select>", "text/html");
        slow.delayMs = 1500; // beyond the time-out
        portal_->server().setAnswer(
            "/zt/special/elyb/jy-course?p=/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/ernjsy/index.json",
            slow);
        chooseGrade(1);
        // The previous grade's days stay in the date box but are not requested.
        QCOMPARE(window_->combox_date->count(), 3);
        // Choosing a day left over from the previous grade gives a failure notice without asking
        // the portal, hence the unchanged count and the added notice. Going back to entry 0 adds
        // none.
        const int requests = portal_->server().requests().size();
        chooseDate(1);
        QCOMPARE(portal_->server().requests().size(), requests);
        notices << "获取失败~请重试";
        chooseDate(0);
    } else {
        portal_->server().setAnswer(
            "/zt/special/elyb/jy-course?p=/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/ernjsy/index.json",
            TestPortal::ok("<select></select>", "text/html"));
        chooseGrade(1);
    }
    QCOMPARE(prompts_.notices, notices);
    if (tickBox)
        tick("cb_yw");
    // Queued although no question should come: if one were asked, the Yes would let the plan run,
    // and the checks for fetched lessons and the grade's folder would show it.
    prompts_.answers << Answer::Yes;
    window_->btn_down->click();
    waitForPlan(*window_);
    QVERIFY(prompts_.questions.isEmpty());
    // This appends to the row's own list, so it means the earlier notices plus exactly one from
    // the download button.
    QCOMPARE(prompts_.notices, notices << "获取失败~请重试");
    QVERIFY(fetched().isEmpty());
    QVERIFY(!QDir(root_.path() + "/二年级").exists());
    QVERIFY(window_->btn_down->isEnabled());
}

void TestDownloadPlan::titlesWithControlCharacters_data()
{
    QTest::addColumn<QString>("title");
    // Written as it is, this title would end a record line with V0000002, the id of the other
    // lesson, which could then pass for recorded without having been fetched.
    QTest::newRow("line break before another lesson's id") << QStringLiteral("数学 V0000002\nx");
    QTest::newRow("NUL") << QStringLiteral("数学") + QChar(0) + QStringLiteral("x");
    QTest::newRow("escape and paragraph separator") << QStringLiteral("数学\x1b[2J\u2029x");
}

// A title's line break, NUL or escape never reaches the record: both lessons
// are fetched on the first request, and the next one finds both recorded.
void TestDownloadPlan::titlesWithControlCharacters()
{
    QFETCH(QString, title);
    portal_->serve({{"2020-03-02",
                     {{title, "（人教版）a", "V0000001"}, {"数学", "（人教版）b", "V0000002"}}}});
    chooseGrade(0);
    chooseDate(1);
    // The single Yes answers the question about downloading the whole day. Neither lesson is
    // recorded yet, so a further question would mean that one was mistaken for the other.
    prompts_.answers = {Answer::Yes}; // every lesson of the day
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(prompts_.questions.size(), 1);
    QCOMPARE(fetched(), QStringList({"V0000001", "V0000002"}));
    const QStringList lines = recordLines();
    // A raw line break would have made three lines of these two.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith("王老师V0000001"));
    // isPrint() is false for control characters, NUL and escape among them.
    for (const QChar c : lines.at(0))
        QVERIFY(c.isPrint());
    // One Yes for the whole day and one for each recorded lesson: with the question of the first
    // request that makes four, and both lessons are skipped.
    prompts_.answers = {Answer::Yes, Answer::Yes, Answer::Yes};
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(prompts_.questions.size(), 4);
    QCOMPARE(prompts_.unscripted, 0);
    QCOMPARE(fetched().size(), 2);
}

// Another copy of the program on the same root: nothing is fetched and the
// user is told why; once it is gone, the root is held while the plan runs.
void TestDownloadPlan::secondCopyFetchesNothing()
{
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "91"}}}});
    chooseGrade(0);
    chooseDate(1);
    tick("cb_yw");
    const QString lockPath = root_.path() + "/.quorvel.lock";
    // Plays the other copy by holding the lock file itself. The 0 means that tryLock gives up at
    // once instead of waiting.
    QLockFile other(lockPath);
    QVERIFY(other.tryLock(0));
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(prompts_.notices.size(), 1);
    // The notice names the folder and the process that holds it, which here is the test's own
    // process.
    QVERIFY2(
        prompts_.notices.at(0).contains(root_.path()) &&
            prompts_.notices.at(0).contains(QString::number(QCoreApplication::applicationPid())),
        qPrintable(prompts_.notices.at(0)));
    QVERIFY(fetched().isEmpty());
    // The refusal comes before anything is created in the folder.
    QVERIFY(!QFileInfo::exists(root_.path() + "/cache"));
    QVERIFY(window_->btn_down->isEnabled());
    other.unlock();

    bool heldDuringFetch = false;
    // Tries the lock at the moment a lesson starts. The probe is a separate QLockFile, so it fails
    // even within the same process while the plan holds the lock.
    setConsoleSink([&](const ConsoleEvent &line) {
        if (line.text == QStringLiteral("开始下载:")) {
            QLockFile probe(lockPath);
            heldDuringFetch = !probe.tryLock(0);
        }
    });
    window_->btn_down->click();
    waitForPlan(*window_);
    QVERIFY(heldDuringFetch);
    QCOMPARE(fetched(), QStringList{"91"});
    // The lock file goes away with the end of the plan, so the next copy finds the folder free.
    QVERIFY(!QFileInfo::exists(lockPath));
}

// A lock left by a program that is gone does not keep the root closed.
void TestDownloadPlan::staleLockTakenOver()
{
    const QString lockPath = root_.path() + "/.quorvel.lock";
    QByteArray contents;
    {
        // Takes a real lock just to copy what QLockFile writes; the lock is released, and its file
        // removed, at the end of this block.
        QLockFile own(lockPath);
        QVERIFY(own.tryLock(0));
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
    }
    QProcess gone;
    gone.start("true", QStringList());
    QVERIFY(gone.waitForStarted());
    // Read before waiting for the end, since QProcess reports 0 once the process has finished.
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished());
    // The first line of a lock file is the process id. Replacing it alone keeps the other lines as
    // QLockFile wrote them, so the lock seems to belong to a process that has ended.
    contents.replace(0, contents.indexOf('\n'), QByteArray::number(pid));
    QFile file(lockPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();

    portal_->serve({{"2020-03-02", {{"语文", "古诗", "91"}}}});
    chooseGrade(0);
    chooseDate(1);
    tick("cb_yw");
    window_->btn_down->click();
    waitForPlan(*window_);
    // The old lock is taken over silently: no notice, and the lesson is fetched.
    QCOMPARE(prompts_.notices, QStringList());
    QCOMPARE(fetched(), QStringList{"91"});
    QVERIFY(!QFileInfo::exists(lockPath));
}

// A record that cannot take lines: fetching would leave every lesson
// unrecorded, to be fetched again next time, so nothing is fetched.
void TestDownloadPlan::unwritableRecordFetchesNothing()
{
    // A folder under the record's name makes opening it for writing fail, whatever rights the test
    // runs with.
    QVERIFY(QDir().mkpath(root_.path() + "/ydown.txt"));
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "91"}}}});
    chooseGrade(0);
    chooseDate(1);
    tick("cb_yw");
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(prompts_.notices.size(), 1);
    QVERIFY2(prompts_.notices.at(0).startsWith("无法写入下载记录 " + root_.path() +
                                               "/ydown.txt（系统："),
             qPrintable(prompts_.notices.at(0)));
    QVERIFY(fetched().isEmpty());
}

// Closing the window stops the running lesson: no video, no record line.
void TestDownloadPlan::closingStopsDownload()
{
    // Closing the only visible window must not ask the application to quit here; the test goes on
    // to wait for the plan in its own event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "91"}, {"语文", "作文", "92"}}}});
    chooseGrade(0);
    chooseDate(1);
    tick("cb_yw");
    window_->show();
    portal_->segmentDelayMs = 5000;
    QTimer::singleShot(200, window_.get(), &QWidget::close);
    QElapsedTimer clock;
    clock.start();
    window_->btn_down->click();
    waitForPlan(*window_);
    // Far less than the 5000 ms a segment is held back, so closing broke off the transfer rather
    // than waiting for it.
    QVERIFY(clock.elapsed() < 2000);
    // Lesson 92 was next in the plan and is never started.
    QCOMPARE(fetched(), QStringList{"91"});
    QVERIFY(recordLines().isEmpty());
    QVERIFY(QDir(root_.path() + "/一年级").entryList(QDir::Files).isEmpty());
    // Lists files only, so a folder kept for the stopped lesson does not count.
    QVERIFY(QDir(root_.path() + "/cache").entryList(QDir::Files).isEmpty());
}

// Closing the window mid-lesson keeps the segments that were in; the next
// download of the lesson asks only for the rest, and its video is the one
// an uninterrupted download makes.
void TestDownloadPlan::closingKeepsSegmentsForTheNextDownload()
{
    QApplication::setQuitOnLastWindowClosed(false);
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "96"}}}}, 4);
    chooseGrade(0);
    chooseDate(1);
    tick("cb_yw");
    window_->show();
    // The first two segments come at once, the others only after the close.
    portal_->fastSegments = 2;
    portal_->segmentDelayMs = 5000;
    const QString lessonDir = root_.path() + "/cache/96";
    QTimer poll;
    // Waits for the two pieces on disk instead of a fixed time, so the close comes when exactly
    // the fast segments are in, however slow the machine.
    connect(&poll, &QTimer::timeout, [&] {
        if (!QFileInfo::exists(lessonDir + "/1.piece") ||
            !QFileInfo::exists(lessonDir + "/2.piece"))
            return;
        poll.stop();
        window_->close();
    });
    poll.start(10);
    window_->btn_down->click();
    waitForPlan(*window_);
    QVERIFY(recordLines().isEmpty());
    QVERIFY(QDir(root_.path() + "/一年级").entryList(QDir::Files).isEmpty());
    // Marks where the requests of the second download begin in the portal's list.
    const int firstRun = portal_->server().requests().size();

    portal_->segmentDelayMs = 0;
    window_->show();
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(recordLines().size(), 1);
    QVERIFY2(console_->lines.contains("沿用上次已下载的2个分段，只下载其余2个"),
             qPrintable(console_->lines.join('|')));
    const QList<TestPortal::Request> requests = portal_->server().requests();
    QStringList again;
    for (int i = firstRun; i < requests.size(); ++i)
        if (requests.at(i).path.endsWith(".ts"))
            again << QString::fromUtf8(
                requests.at(i).path.mid(requests.at(i).path.lastIndexOf('/') + 1));
    // Sorted because the order of the requests does not matter. Segments are numbered from 0 and
    // pieces from 1: 1.piece and 2.piece are s0 and s1, which leaves s2 and s3.
    again.sort();
    QCOMPARE(again, QStringList({"s2.ts", "s3.ts"}));
    // The lesson's folder in the cache goes once the video is complete.
    QVERIFY(!QFileInfo::exists(lessonDir));

    // The same lesson in another folder, never stopped.
    QTemporaryDir other;
    const QStringList videos = QDir(root_.path() + "/一年级").entryList(QDir::Files);
    QCOMPARE(videos.size(), 1);
    // The new folder holds neither a record nor kept pieces, so the lesson is downloaded whole and
    // without a question. Equal bytes then show that resuming left no trace in the video.
    window_->download_path = other.path();
    window_->btn_down->click();
    waitForPlan(*window_);
    QCOMPARE(readAll(other.path() + "/一年级/" + videos.first()),
             readAll(root_.path() + "/一年级/" + videos.first()));
}

// One lesson of 一年级 chosen in the shown window, its segments held back so
// that it is still on its way when the program is stopped.
void TestDownloadPlan::showSlowLesson(const QString &contentId)
{
    // Set explicitly because the setting belongs to the whole application and earlier tests turn
    // it off.
    QApplication::setQuitOnLastWindowClosed(true);
    portal_->serve({{"2020-03-02", {{"语文", "古诗", contentId}}}});
    chooseGrade(0);
    chooseDate(1);
    tick("cb_yw");
    window_->show();
    portal_->segmentDelayMs = 5000;
}

// A stopped lesson leaves no video, no temporary of one and no record line;
// in the cache at most its own folder, for the next attempt.
void TestDownloadPlan::verifyStoppedLesson(const QString &contentId)
{
    // A lesson counts as fetched as soon as it was begun, even though it was never finished.
    QCOMPARE(fetched(), QStringList{contentId});
    QVERIFY(recordLines().isEmpty());
    // Hidden files are included, so that a temporary video with a leading dot would be noticed.
    QVERIFY(QDir(root_.path() + "/一年级").entryList(QDir::Files | QDir::Hidden).isEmpty());
    const QStringList cache = folderEntries(root_.path() + "/cache");
    QVERIFY2(cache.isEmpty() || cache == QStringList{contentId}, qPrintable(cache.join(' ')));
}

// As in the running program: the last window closes, the application quits
// with 0 promptly, and the interrupted lesson leaves no video and no record.
void TestDownloadPlan::closingQuitsDuringDownload()
{
    showSlowLesson("93");
    // The click waits for the event loop, so the plan starts inside exec() as it does in the
    // program; the close follows 300 ms later, with the segments still held back.
    QTimer::singleShot(0, window_->btn_down, &QPushButton::click);
    QTimer::singleShot(300, window_.get(), &QWidget::close);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(clock.elapsed() < 2000);
    verifyStoppedLesson("93");
    // The plan has been wound up by the time exec() returns, not merely abandoned, so the controls
    // are unlocked again.
    QVERIFY(window_->btn_down->isEnabled());
}

void TestDownloadPlan::signalQuitsDuringDownload_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// A signal stops the window as closing it does, wired as the program wires
// it: the application quits promptly with 128 and the signal's number, the
// lock is released and the interrupted lesson leaves no video and no record.
void TestDownloadPlan::signalQuitsDuringDownload()
{
    QFETCH(int, signal);
    showSlowLesson("94");
    // Must exist before the signal is raised, as the signal's default action would end the test
    // program.
    StopSignals stopSignals([this] { window_->close(); });
    QTimer::singleShot(0, window_->btn_down, &QPushButton::click);
    QTimer::singleShot(300, [signal] { std::raise(signal); });
    QElapsedTimer clock;
    clock.start();
    // exec() returns through the closed window as usual; exitCode() then turns its result into the
    // signal's: 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP on Linux.
    QCOMPARE(stopSignals.exitCode(QApplication::exec()), 128 + signal);
    QVERIFY(clock.elapsed() < 2000);
    // A lock file left here would show that the program went down without ending its plan.
    QVERIFY(!QFileInfo::exists(root_.path() + "/.quorvel.lock"));
    verifyStoppedLesson("94");
}

QTEST_MAIN(TestDownloadPlan)
#include "tst_downloadplan.moc"
