/*
 * Drives quorvel-cli from outside and compares three things with what was expected: its exit code
 * and output, the requests a scripted portal received, and the files left in a temporary folder. A
 * test first sets the portal's answers, then starts the program with the portal's address in its
 * environment. Where the window offers the same choice, a real MyWindow is run on the same portal
 * and the two results are compared, and a few tests call the shared subject functions directly.
 * Exit codes carry the meaning throughout: 0 for success, 1 for a failure on the way, 2 for bad
 * arguments, 130 and 143 for signals.
 */
#include "catalogue/boxkeys.h"
#include "catalogue/gradeoffers.h"
#include "catalogue/portalrequests.h"
#include "catalogue/subjectchoice.h"
#include "catalogue/subjectnames.h"
#include "download/rootlock.h"
#include "support/settings.h"
#include "tests/support/encoded.h"
#include "tests/support/lessonportal.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"
#include "tests/support/windowplan.h"
#include "window/mywindow.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace
{
// The exit code stays -1 when the program crashed or did not finish in time. No test expects that
// value, so comparing the code exposes such a run.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

QProcessEnvironment cliEnvironment(const QString &portal)
{
    // Starts from the environment of the test, as the child still needs things like the search
    // path; the entries below override single variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_PORTAL", portal);
    // Two seconds, the same limit windowOnGrade gives the window as 2000 ms. Tests that hold an
    // answer back for longer pass --timeout to outlast it.
    env.insert("QUORVEL_TIMEOUT", "2");
    // No display at all: a program that needed one would fail here.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // The xcb platform cannot start without an X server, so a program that created a GUI
    // application would abort here instead of quietly using another platform.
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

CliRun runCli(const QString &portal, const QStringList &arguments,
              const QString &workingDirectory = QString())
{
    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(portal));
    // An empty name leaves the child in the directory of the test itself.
    cli.setWorkingDirectory(workingDirectory);
    cli.start(QUORVEL_CLI, arguments);
    CliRun run;
    // On a time-out the early return destroys the QProcess, which kills the child, so that it does
    // not outlive the test.
    if (!cli.waitForFinished(60000) || cli.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = cli.exitCode();
    // The two streams stay separate because QProcess does not merge them by default; tests rely on
    // this to tell results from messages.
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

QStringList lines(const QString &text)
{
    // Skipping empty parts drops the one behind the final line break. It also hides blank lines,
    // so a test that cares about those splits the text itself.
    return text.split('\n', Qt::SkipEmptyParts);
}

// Every file below `root` by relative path, with its bytes.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included so that a temporary file left behind shows up in a comparison.
    // Folders are not listed, so an empty one goes unnoticed here; entries covers that.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readAll(path));
    }
    return files;
}

// The names in a folder, hidden ones too, in order.
QString entries(const QString &folder)
{
    // Folders count as well, and the sorted names are joined by spaces, so a whole folder compares
    // with one string such as "ydown.txt 七年级".
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
        .join(' ');
}

// Title, aspect and content id. The edition in brackets picks the key, 数学人教 for 102 and 数学北师大 for
// 103. The music lesson 104 belongs to no offered subject, so it is in none of the expected
// listings or downloads.
const QList<FakeLesson> mondayLessons = {{"语文", "（部编版）古诗", "101"},
                                         {"数学", "（人教版）相交线", "102"},
                                         {"数学", "（北师大版）平行线", "103"},
                                         {"音乐", "欣赏", "104"},
                                         {"英语", "（人教版）Unit 1", "105"}};
// 数学苏教 has no box: only a plan of every lesson fetches it.
const QList<FakeLesson> tuesdayLessons = {{"数学", "（人教版）命题", "106"},
                                          {"语文", "（部编版）日记", "107"},
                                          {"数学", "（苏教版）方程", "108"}};
} // namespace

// quorvel-cli run as a process against the scripted portal: its listings,
// its downloads beside the window's, its errors and its stop on a signal.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void offeredBoxesAsTheWindow_data();
    void offeredBoxesAsTheWindow();
    void tickedBoxesAsTheWindow_data();
    void tickedBoxesAsTheWindow();
    void grades();
    void listings_data();
    void listings();
    void unreadableLessonBesideListing();
    void relativeFolderMadeAbsolute();
    void getMatchesWindow_data();
    void getMatchesWindow();
    void outputLevels_data();
    void outputLevels();
    void recordedLessonSkippedThenFetchedAgain();
    void dryRun_data();
    void dryRun();
    void nothingFetchedLeavesNoRecord_data();
    void nothingFetchedLeavesNoRecord();
    void allDaysWithFailingDay();
    void failures_data();
    void failures();
    void lessonFailureReasons_data();
    void lessonFailureReasons();
    void usageErrors_data();
    void usageErrors();
    void subjectTexts_data();
    void subjectTexts();
    void subjectNames_data();
    void subjectNames();
    void subjectWithoutBoxEveryDay();
    void portalForms();
    void environment();
    void noLocaleNamed();
    void skippedLessonWithoutVideo();
    void helpAsInstalled();
    void samplePortalHelp();
    void lockedRoot();
    void stopSignal_data();
    void stopSignal();
    void stopDuringPortalRequest();
    void killedMidLessonResumes();
    void liveLineOnTerminal_data();
    void liveLineOnTerminal();

private:
    CliRun cli(const QStringList &arguments)
    {
        return runCli(portal_->server().hostPort(), arguments);
    }
    // Serves the two days; 七年级's date page is written in GBK.
    void serveWeek();
    // The window on this test's portal, its grade clicked.
    std::unique_ptr<MyWindow> windowOnGrade(int gradeId, ScriptedPrompts::Shared &prompts);

    // Held by pointer so that each test, and each row of a table, can start with a new portal and
    // an empty folder.
    std::unique_ptr<LessonPortal> portal_;
    std::unique_ptr<QTemporaryDir> root_;
};

// QtTest calls this before each row of a table too, so requests and files of one row are not seen
// by the next.
void TestCli::init()
{
    portal_ = std::make_unique<LessonPortal>();
    root_ = std::make_unique<QTemporaryDir>();
}

void TestCli::cleanup()
{
    // By now the child has ended, and dropping the QTemporaryDir deletes the folder with all that
    // was written to it.
    portal_.reset();
    root_.reset();
}

void TestCli::serveWeek()
{
    // The second date lacks its leading zeros on purpose: labels and listings must repeat it as
    // 2020-3-3, while a day given by the user is matched as a date.
    portal_->serve({{"2020-03-02", mondayLessons}, {"2020-3-3", tuesdayLessons}});
    // The option values are the same day0 and day1 that lessonDataTarget takes, so choosing a date
    // on this page leads to the lessons served above.
    const QString page = "<html><head><title>七年级课程</title></head><body><select>"
                         "<option value=\"day0\">2020-03-02</option>"
                         "<option value=\"day1\">2020-3-3</option></select></body></html>";
    // Set after serve so that this page is the one in force for grade 6. The header names the
    // character set, without which the GBK bytes would be read as UTF-8.
    portal_->server().setAnswer(*datePageTarget(6),
                                TestPortal::ok(encoded(page, "GBK"), "text/html; charset=GBK"));
}

std::unique_ptr<MyWindow> TestCli::windowOnGrade(int gradeId, ScriptedPrompts::Shared &prompts)
{
    Settings settings;
    settings.portalHost = portal_->server().hostPort();
    settings.timeoutMs = 2000;
    auto window = std::make_unique<MyWindow>(settings);
    // Has to be in place before the grade is clicked, so that a question or notice goes to the
    // script instead of opening a dialog that nobody answers.
    window->setPrompts(std::make_unique<ScriptedPrompts>(prompts));
    // The buttons carry the grade ids, 0 for 一年级 up to 10 for 十一年级.
    window->btn_group->button(gradeId)->click();
    return window;
}

void TestCli::offeredBoxesAsTheWindow_data()
{
    QTest::addColumn<int>("gradeId");
    // The ids run from 0 to 10, the eleven grades that the grades command lists.
    for (int id = 0; id < 11; ++id)
        QTest::newRow(qPrintable(QString::number(id))) << id;
}

// The boxes the command line lets a grade have are those the window leaves
// enabled after a click on the grade.
void TestCli::offeredBoxesAsTheWindow()
{
    QFETCH(int, gradeId);
    // A day without lessons is enough, as the boxes depend on the grade alone.
    portal_->serve({{"2020-03-02", {}}});
    ScriptedPrompts::Shared prompts;
    const std::unique_ptr<MyWindow> window = windowOnGrade(gradeId, prompts);
    QStringList enabled;
    for (const QCheckBox *box : window->subject_boxes)
        if (box->isEnabled())
            enabled << box->objectName();
    // Lists are compared in order, so offeredBoxes must name the boxes in the order in which the
    // window holds them.
    QCOMPARE(offeredBoxes(gradeId), enabled);
}

void TestCli::tickedBoxesAsTheWindow_data()
{
    QTest::addColumn<int>("gradeId");
    QTest::addColumn<QStringList>("clicks");
    QTest::newRow("九年级, 数学: the one edition it offers") << 8 << QStringList{"cb_sx"};
    QTest::newRow("七年级, 英语, then 语文") << 6 << QStringList{"cb_en", "cb_yw"};
    QTest::newRow("二年级, 道法, 数学, 科学") << 1 << QStringList{"cb_df", "cb_sx", "cb_kx"};
    // The window keeps these boxes disabled for the grade. The click is skipped there, while
    // tickedBoxes gets the full list and has to drop them itself.
    QTest::newRow("七年级, boxes it withholds") << 6 << QStringList{"cb_kx", "cb_wl", "cb_sx_rj"};
    // Order matters here: the edition is ticked first and its subject afterwards, which may change
    // what the first click chose.
    QTest::newRow("八年级, an edition then its subject")
        << 7 << QStringList{"cb_dl_zt", "cb_dl", "cb_hx"};
}

// Ticking boxes one after the other selects what the window's linkage keeps.
void TestCli::tickedBoxesAsTheWindow()
{
    QFETCH(int, gradeId);
    QFETCH(QStringList, clicks);
    portal_->serve({{"2020-03-02", {}}});
    ScriptedPrompts::Shared prompts;
    const std::unique_ptr<MyWindow> window = windowOnGrade(gradeId, prompts);
    // Each box is asked just before its turn, since an earlier click may have changed which boxes
    // are enabled.
    for (const QString &box : clicks)
        if (window->findChild<QCheckBox *>(box)->isEnabled())
            window->findChild<QCheckBox *>(box)->click();
    QStringList selected;
    for (const QCheckBox *box : window->list_yx)
        selected << box->objectName();
    // The window's own list of chosen boxes is the measure, its order included.
    QCOMPARE(tickedBoxes(clicks, offeredBoxes(gradeId)), selected);
}

void TestCli::grades()
{
    const CliRun plain = cli({"grades"});
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(lines(plain.out).size(), 11);
    QCOMPARE(lines(plain.out).at(6), "6\t七年级");
    // The third field appears where the button shows another text than the grade's name; 七年级 above
    // has two fields only.
    QCOMPARE(lines(plain.out).at(9), "9\t十年级\t高一");
    QCOMPARE(lines(plain.out).at(10), "10\t十一年级\t高二");

    const CliRun json = cli({"grades", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonArray array = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(array.size(), 11);
    QCOMPARE(array.at(9).toObject(),
             (QJsonObject{{"id", 9}, {"name", "十年级"}, {"button", "高一"}}));
    // The grades come from the program itself, so listing them must work without a portal.
    QVERIFY(portal_->server().requests().isEmpty());

    // An alias that gives every command a folder works with the listings too.
    QCOMPARE(cli({"grades", "--out", root_->path()}).out, plain.out);
}

void TestCli::listings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");
    // Start of a Monday lesson's label, which continues with title, aspect, author and content id.
    // Labels also serve as record lines and as names of video files.
    const QString monday = "2020-03-02-七年级-";
    const QString teacher = QString::fromUtf8(LessonPortal::author);
    // The date is printed in the portal's spelling, with the weekday worked out from it.
    QTest::newRow("days") << QStringList{"days", "七年级"} << "2020-03-02 星期一\n2020-3-3 星期二\n"
                          << QString();
    QTest::newRow("days, by id, JSON")
        << QStringList{"days", "6", "--json"}
        << R"([{"date":"2020-03-02","position":1,"weekday":"星期一"},)"
           R"({"date":"2020-3-3","position":2,"weekday":"星期二"}])"
        << QString();
    // The fields are label, content id, subject key and state, split by tabs. Lesson 101 is in the
    // record that listings writes, so it alone reads 已下载.
    QTest::newRow("lessons of a day by position: all school subjects")
        << QStringList{"lessons", "七年级", "1"}
        << monday + "语文-（部编版）古诗-" + teacher + "101\t101\t语文\t已下载\n" + monday +
               "数学-（人教版）相交线-" + teacher + "102\t102\t数学人教\t未下载\n" + monday +
               "数学-（北师大版）平行线-" + teacher + "103\t103\t数学北师大\t未下载\n" + monday +
               "英语-（人教版）Unit 1-" + teacher + "105\t105\t英语人教\t未下载\n"
        << QString();
    // The day is typed as 2020-3-2 but listed by the portal as 2020-03-02; both name the same
    // date. The subject box 数学 stands for both editions of that day.
    QTest::newRow("a subject box: its editions")
        << QStringList{"lessons", "七年级", "2020-3-2", "--subject", "数学"}
        << monday + "数学-（人教版）相交线-" + teacher + "102\t102\t数学人教\t未下载\n" + monday +
               "数学-（北师大版）平行线-" + teacher + "103\t103\t数学北师大\t未下载\n"
        << QString();
    // The subjects are asked for in reverse, yet the lessons come in the order of the day. ROOT is
    // replaced by the temporary folder before comparing.
    QTest::newRow("an edition and a stand-alone box, JSON")
        << QStringList{"lessons",    "七年级",    "2020-03-02", "--subject",
                       "数学北师大", "--subject", "语文",       "--json"}
        << "[{\"contentId\":\"101\",\"label\":\"" + monday + "语文-（部编版）古诗-" + teacher +
               "101\",\"path\":\"ROOT/七年级/" + monday + "语文-（部编版）古诗-" + teacher +
               "101.ts\",\"recorded\":true,\"subjectKey\":\"语文\"},"
               "{\"contentId\":\"103\",\"label\":\"" +
               monday + "数学-（北师大版）平行线-" + teacher + "103\",\"path\":\"ROOT/七年级/" +
               monday + "数学-（北师大版）平行线-" + teacher +
               "103.mp4\",\"recorded\":false,\"subjectKey\":\"数学北师大\"}]"
        << QString();
    // A choice without a match is not an error: the message goes to standard error, standard
    // output stays empty and the exit code is 0.
    QTest::newRow("a subject the day has no lesson of")
        << QStringList{"lessons", "七年级", "2", "--subject", "英语"} << QString()
        << "quorvel-cli: 七年级没有符合所选日期和科目的课程\n";
    QTest::newRow("days, a download folder given and ignored")
        << QStringList{"days", "七年级", "--out", "/nonexistent"}
        << "2020-03-02 星期一\n2020-3-3 星期二\n"
        << QString();
}

void TestCli::listings()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QFETCH(QString, error);
    serveWeek();
    // Must equal the label the program builds for lesson 101, letter by letter, or the lesson
    // would be listed as not downloaded.
    const QString recorded =
        "2020-03-02-七年级-语文-（部编版）古诗-" + QString::fromUtf8(LessonPortal::author) + "101";
    writeFile(root_->path() + "/ydown.txt", (recorded + "\n").toUtf8());
    // The recorded lesson's remux failed: a transport stream stands in for its MP4 file.
    QVERIFY(QDir().mkpath(root_->path() + "/七年级"));
    writeFile(root_->path() + "/七年级/" + recorded + ".ts", "ts");
    // Taking the pair from index 0 adds --out with the folder, from index 2 it adds nothing. The
    // days rows go without it, because one of them brings its own --out and the option may be
    // given once.
    const CliRun run = cli(arguments + QStringList{"--out", root_->path()}.mid(
                                           arguments.first() == "lessons" ? 0 : 2));
    QCOMPARE(run.err, error);
    QCOMPARE(run.exitCode, 0);
    // Both sides are brought to the compact form, so spacing does not matter. QJsonObject sorts
    // its members, which is why the expected text has them in alphabetical order.
    if (arguments.contains("--json"))
        QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).toJson(QJsonDocument::Compact),
                 QString(expected).replace("ROOT", root_->path()).toUtf8());
    else
        QCOMPARE(run.out, expected);
    // Listing a day must not ask for a lesson's video.
    QVERIFY(portal_->fetched().isEmpty());
}

// A lesson left out as unreadable is told on standard error; the listing
// on standard output stays clean JSON.
void TestCli::unreadableLessonBesideListing()
{
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "11"}}}});
    // Replaces the answer of the first day: the second lesson has a title but no aspect, author or
    // id.
    portal_->server().setAnswer(
        lessonDataTarget("day0"),
        TestPortal::ok(R"({"date":"2020-03-02","data":[{"data":[{"title":"语文","aspect":"古诗",)"
                       R"("author":"王老师","contentId":"11"},{"title":"数学"}]}]})",
                       "application/json"));
    const CliRun run = cli({"lessons", "一年级", "1", "--json"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.startsWith("quorvel-cli: 课程数据有误，未列出："), qPrintable(run.err));
    const QJsonArray lessons = QJsonDocument::fromJson(run.out.toUtf8()).array();
    QCOMPARE(lessons.size(), 1);
    QCOMPARE(lessons.at(0)["contentId"], "11");
}

// A folder given relative to where the command runs is told as a full path,
// as the JSON output promises.
void TestCli::relativeFolderMadeAbsolute()
{
    serveWeek();
    // The folder a need not exist, as a/.. is resolved in the text of the path. The result hangs
    // below the working directory given here, not below that of the test.
    const CliRun run =
        runCli(portal_->server().hostPort(),
               {"lessons", "七年级", "2", "--json", "--out", "a/../lessons"}, root_->path());
    QCOMPARE(run.exitCode, 0);
    const QJsonArray lessons = QJsonDocument::fromJson(run.out.toUtf8()).array();
    // All three Tuesday lessons, also the one whose edition has no box.
    QCOMPARE(lessons.size(), 3);
    const QString path = lessons.at(0)["path"].toString();
    QVERIFY2(path.startsWith(root_->path() + "/lessons/七年级/2020-3-3-七年级-"), qPrintable(path));
}

void TestCli::getMatchesWindow_data()
{
    QTest::addColumn<QStringList>("arguments"); // after "get 七年级"
    QTest::addColumn<QStringList>("clicks");    // the same choice in the window
    // The index in the window's date box; 0 stands for every day, where the test leaves the date
    // box alone.
    QTest::addColumn<int>("day");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a day, an edition") << QStringList{"--day", "1", "--subject", "数学人教"}
                                       << QStringList{"cb_sx_rj"} << 1 << QStringList{"102"};
    QTest::newRow("a day, a subject box and a stand-alone box")
        << QStringList{"--day", "2020-3-2", "--subject", "数学", "--subject", "语文"}
        << QStringList{"cb_sx", "cb_yw"} << 1 << QStringList{"101", "102", "103"};
    // Without a subject the plan takes the lessons of all subjects the grade offers, so 104 is
    // still missing.
    QTest::newRow("a day, every lesson") << QStringList{"--day", "2020-03-02"} << QStringList() << 1
                                         << QStringList{"101", "102", "103", "105"};
    QTest::newRow("a day, every lesson, one connection")
        << QStringList{"--day", "1", "--connections", "1"} << QStringList() << 1
        << QStringList{"101", "102", "103", "105"};
    // Monday's 102 and Tuesday's 106 are the lessons of this edition.
    QTest::newRow("every day, one edition")
        << QStringList{"--all-days", "--subject", "数学人教"} << QStringList{"cb_sx_rj"} << 0
        << QStringList{"102", "106"};
    // Taken box by box, 108 would be left out because 数学苏教 has no box. With all seven subjects
    // ticked it is fetched too.
    QTest::newRow("every day, as many boxes as all subjects: every lesson")
        << QStringList{"--all-days", "--subject", "语文",      "--subject", "道德",
                       "--subject",  "数学",      "--subject", "生物",      "--subject",
                       "历史",       "--subject", "英语",      "--subject", "地理"}
        << QStringList{"cb_yw", "cb_df", "cb_sx", "cb_sw", "cb_ls", "cb_en", "cb_dl"} << 0
        << QStringList{"101", "102", "103", "105", "106", "107", "108"};
}

// The same choice made in the window and on the command line gives the same
// files, record, failure log and progress lines.
void TestCli::getMatchesWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, clicks);
    QFETCH(int, day);
    QFETCH(QStringList, expected);
    serveWeek();
    // One lesson fails: its playlist is missing.
    portal_->server().setAnswer("/m/102/v.mp4.m3u8", {404, "gone"});

    QTemporaryDir windowRoot;
    ScriptedPrompts::Shared prompts;
    // One Yes is at hand for the window's question; what the window reports is gathered in
    // notices, which must be empty afterwards.
    prompts.answers << Answer::Yes;
    QStringList windowSteps;
    {
        // The window lives in this block alone, so it is gone before the command line starts.
        const std::unique_ptr<MyWindow> window = windowOnGrade(6, prompts);
        window->download_path = windowRoot.path();
        // QComboBox sends activated only when a user picks an entry, so setting the index would
        // not do; the signal is sent by hand.
        if (day > 0)
            emit window->combox_date->activated(day);
        for (const QString &box : clicks)
            window->findChild<QCheckBox *>(box)->click();
        // Installed after the clicks on grade, day and boxes, so that it records the download and
        // not the preparations.
        ConsoleCapture console;
        window->btn_down->click();
        // The click returns while the plan is still running, and without this wait the files and
        // steps would be compared half done.
        waitForPlan(*window);
        // Only steps are kept. The failure is another kind of event and is checked on the command
        // line's standard error below.
        for (const ConsoleEvent &event : console.events)
            if (event.kind == ConsoleKind::Step)
                windowSteps << event.text;
    }
    // Lesson 102 is in the list although its playlist is missing: a lesson counts from the moment
    // it is asked for, not when its video is complete.
    QCOMPARE(portal_->fetched(), expected);
    QVERIFY(prompts.notices.isEmpty());

    const CliRun run = cli(QStringList{"get", "七年级", "-v", "--out", root_->path()} + arguments);
    // A single failed lesson makes the exit code 1, even though the others were downloaded.
    QCOMPARE(run.exitCode, expected.contains("102") ? 1 : 0);
    // The portal keeps counting over both runs, so the window's lessons come first and the same
    // ones follow from the command line.
    QCOMPARE(portal_->fetched(), expected + expected);
    // Split with empty parts kept: the last part must be empty, which shows that the output ends
    // with a line break.
    QStringList cliLines = run.out.split('\n');
    QCOMPARE(cliLines.takeLast(), QString());
    // For a whole Monday, 101, 102, 103 and 105, this gives 4 - 1 = 3 lessons done and 1 failed.
    QCOMPARE(cliLines.takeLast(), QString("下载结束：完成%1课，跳过0课，失败%2课")
                                      .arg(expected.size() - expected.contains("102"))
                                      .arg(int(expected.contains("102"))));
    // Verbose, the command line shows the window's steps between its own
    // lines; the failure and its reason go to standard error.
    QStringList ownLines;
    // The command line's own lines are told by how they start: the lesson's number, its video, and
    // the note on the record.
    for (const QString &line : cliLines)
        if (line.startsWith("第") || line.startsWith("完成：") || line.startsWith("记入"))
            ownLines << line;
    // Takes out one copy per line, so a line printed once too often stays behind and breaks the
    // comparison with the window's steps.
    for (const QString &line : ownLines)
        cliLines.removeOne(line);
    QCOMPARE(cliLines, windowSteps);
    QCOMPARE(ownLines.filter("完成：").size(), expected.size() - expected.contains("102"));
    QCOMPARE(run.err.contains("quorvel-cli: 失败："), expected.contains("102"));
    if (expected.contains("102"))
        QVERIFY2(run.err.contains("quorvel-cli: 失败：2020-03-02-七年级-数学-（人教版）相交线") &&
                     run.err.contains("无法读取播放列表：HTTP状态404（已记入") &&
                     run.err.contains("/七年级/log.txt"),
                 qPrintable(run.err));
    // The window's first record check leaves an empty record; the command
    // line leaves none where it recorded nothing.
    const QMap<QString, QByteArray> cliFiles = tree(root_->path());
    // Not const, because take removes the window's empty record from the map. It must be empty: a
    // record with content would fail right here.
    QMap<QString, QByteArray> windowFiles = tree(windowRoot.path());
    if (!cliFiles.contains("ydown.txt"))
        QCOMPARE(windowFiles.take("ydown.txt"), QByteArray());
    // Names and bytes must agree for each file, which covers videos, record and failure log at
    // once.
    QCOMPARE(cliFiles, windowFiles);
}

void TestCli::outputLevels_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("outLines");
    QTest::newRow("default: a line as the lesson starts, one as it ends, the summary")
        << QStringList() << 3;
    QTest::newRow("quiet: the summary") << QStringList{"-q"} << 1;
    // The count depends on the three segments that outputLevels serves; a change of either needs
    // the other adjusted.
    QTest::newRow("verbose: the window's lines besides") << QStringList{"--verbose"} << 15;
    QTest::newRow("JSON: the lesson and the summary") << QStringList{"--json"} << 2;
}

// How much a three-segment lesson prints at each level; nothing on standard
// error when all goes well.
void TestCli::outputLevels()
{
    QFETCH(QStringList, options);
    QFETCH(int, outLines);
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "31"}}}}, 3);
    const CliRun run =
        cli(QStringList{"get", "一年级", "--day", "1", "--out", root_->path()} + options);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(lines(run.out).size(), outLines);
    // Kept apart from the count above, so that a warning on standard error cannot pass as one of
    // the expected lines.
    QCOMPARE(lines(run.err), QStringList());
    if (!options.contains("--json"))
        return;
    const QJsonObject lesson = QJsonDocument::fromJson(lines(run.out).at(0).toUtf8()).object();
    QCOMPARE(lesson["type"], "lesson");
    QCOMPARE(lesson["label"], LessonPortal::label("2020-03-02", "一年级", {"语文", "古诗", "31"}));
    QCOMPARE(lesson["contentId"], "31");
    QCOMPARE(lesson["outcome"], "fetched");
    QVERIFY(QFile::exists(lesson["path"].toString()));
    // The size is compared with the finished file on disk, not with what was sent over the
    // network.
    QCOMPARE(lesson["bytes"].toInt(), int(QFileInfo(lesson["path"].toString()).size()));
    QVERIFY(lesson["seconds"].toDouble() >= 0);
    // The member must be there and be an empty string; a missing one would be undefined and not
    // equal to it.
    QCOMPARE(lesson["reason"], "");
    const QJsonObject summary = QJsonDocument::fromJson(lines(run.out).at(1).toUtf8()).object();
    QCOMPARE(summary["type"], "summary");
    QCOMPARE(summary["fetched"], 1);
    QCOMPARE(summary["failed"], 0);
}

void TestCli::recordedLessonSkippedThenFetchedAgain()
{
    serveWeek();
    // The same arguments serve all three runs, so the record left by the first is what changes the
    // outcome of the second.
    const QStringList get = {"get",       "七年级", "--day", "2",
                             "--subject", "语文",   "--out", root_->path()};
    const QString label = LessonPortal::label("2020-3-3", "七年级", tuesdayLessons.at(1));
    QCOMPARE(cli(get).exitCode, 0);
    QCOMPARE(portal_->fetched(), QStringList{"107"});

    const CliRun skipped = cli(get);
    QCOMPARE(skipped.exitCode, 0);
    QCOMPARE(lines(skipped.out), QStringList({"第1/1课：" + label, "跳过：已在下载记录中",
                                              "下载结束：完成0课，跳过1课，失败0课"}));
    // The portal's list has not grown, so the skipped lesson was not even asked for.
    QCOMPARE(portal_->fetched(), QStringList{"107"});

    const CliRun again = cli(get + QStringList{"--again"});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(lines(again.out).first(), "第1/1课：" + label);
    QVERIFY(lines(again.out).at(1).startsWith("完成：" + root_->path() + "/七年级/"));
    QCOMPARE(lines(again.out).last(), "下载结束：完成1课，跳过0课，失败0课");
    QCOMPARE(portal_->fetched(), QStringList({"107", "107"}));
    // A repeated download adds a second line to the record; the older one is neither replaced nor
    // merged.
    QCOMPARE(LessonPortal::recordLines(root_->path()), QStringList({label, label}));
}

void TestCli::dryRun_data()
{
    QTest::addColumn<QStringList>("arguments"); // after "get 七年级"
    QTest::addColumn<bool>("recorded");         // the record holds lesson 101
    QTest::addColumn<QStringList>("expected");  // content id and outcome of each lesson
    QTest::addColumn<QString>("summary");       // the last line, or the summary object
    QTest::newRow("a day: a recorded lesson skipped")
        << QStringList{"--day", "1", "--subject", "语文", "--subject", "数学人教"} << true
        << QStringList{"101 would-skip", "102 would-fetch"}
        << "试运行结束（未下载）：将下载1课，跳过1课";
    QTest::newRow("a day, again: the recorded lesson too")
        << QStringList{"--day", "1", "--subject", "语文", "--again"} << true
        << QStringList{"101 would-fetch"} << "试运行结束（未下载）：将下载1课，跳过0课";
    QTest::newRow("a day, no folder yet, transport streams")
        << QStringList{"--day", "2", "--container", "ts"} << false
        << QStringList{"106 would-fetch", "107 would-fetch", "108 would-fetch"}
        << "试运行结束（未下载）：将下载3课，跳过0课";
    // The expected summary leaves out the seconds, which differ from run to run; dryRun checks
    // them apart from the rest.
    QTest::newRow("every day, JSON") << QStringList{"--all-days", "--subject", "语文", "--json"}
                                     << true << QStringList{"101 would-skip", "107 would-fetch"}
                                     << R"({"type":"summary","wouldFetch":1,"wouldSkip":1})";
    // Monday has four lessons that match and Tuesday three. Lesson 101 is recorded, so 7 - 1 = 6
    // would be fetched and 1 skipped.
    QTest::newRow("quiet: the summary alone")
        << QStringList{"--all-days", "-q"} << true << QStringList()
        << "试运行结束（未下载）：将下载6课，跳过1课";
}

// A dry run asks the portal for its lists only (the video's name comes from
// the lesson's label and id, so not even a play address), writes nothing
// under the download folder, and tells each lesson's outcome and video path.
void TestCli::dryRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, recorded);
    QFETCH(QStringList, expected);
    QFETCH(QString, summary);
    serveWeek();
    // Rows without a record point to a folder that does not exist, to show that a dry run does not
    // create it.
    const QString root = recorded ? root_->path() : root_->path() + "/new";
    if (recorded) {
        const QString label = LessonPortal::label("2020-03-02", "七年级", mondayLessons.at(0));
        writeFile(root + "/ydown.txt", (label + "\n").toUtf8());
        QVERIFY(QDir().mkpath(root + "/七年级"));
        // The video has to be there as well: a recorded lesson whose file is gone brings a word on
        // standard error, which must stay empty here.
        writeFile(root + "/七年级/" + label + ".mp4", "video");
    }
    const QMap<QString, QByteArray> before = tree(root_->path());
    const CliRun run = cli(QStringList{"get", "七年级", "--dry-run", "--out", root} + arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    // Whatever was asked for must be a list: no play address, playlist or segment.
    for (const TestPortal::Request &request : portal_->server().requests())
        QVERIFY2(request.path != LessonPortal::playPath && !request.path.endsWith(".m3u8") &&
                     !request.path.endsWith(".ts"),
                 request.target.constData());
    QCOMPARE(tree(root_->path()), before);
    // No lock, cache folder or grade folder either.
    QCOMPARE(entries(root_->path()), recorded ? "ydown.txt 七年级" : "");

    const QString extension = arguments.contains("ts") ? ".ts" : ".mp4";
    QStringList outLines = lines(run.out);
    const QString last = outLines.takeLast();
    QStringList outcomes;
    // Both output forms are reduced to label, path and outcome, so the expected list can be the
    // same for text and JSON.
    for (const QString &line : outLines) {
        QString label, path, outcome;
        if (arguments.contains("--json")) {
            const QJsonObject lesson = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(lesson["type"], "lesson");
            QCOMPARE(lesson["bytes"], 0);
            QCOMPARE(lesson["reason"], "");
            label = lesson["label"].toString();
            path = lesson["path"].toString();
            outcome = lesson["contentId"].toString() + " " + lesson["outcome"].toString();
            QVERIFY(label.endsWith(lesson["contentId"].toString()));
        } else {
            const QStringList fields = line.split('\t');
            QCOMPARE(fields.size(), 3);
            label = fields.at(1);
            path = fields.at(2);
            // The label ends with the content id, and the ids served here have three digits, so
            // its last three characters are the id.
            outcome = label.right(3) + (fields.at(0) == "将下载" ? " would-fetch" : " would-skip");
            QVERIFY2(fields.at(0) == "将下载" || fields.at(0) == "跳过", qPrintable(line));
        }
        // The path is built from the label for a lesson to be skipped as well, with the extension
        // of the chosen container.
        QCOMPARE(path, root + "/七年级/" + label + extension);
        outcomes << outcome;
    }
    QCOMPARE(outcomes, expected);
    if (!arguments.contains("--json")) {
        QCOMPARE(last, summary);
        return;
    }
    QJsonObject object = QJsonDocument::fromJson(last.toUtf8()).object();
    // take removes the seconds from the object, after which the rest must equal the expected
    // summary with no extra member.
    QVERIFY(object.take("seconds").toDouble() >= 0);
    QCOMPARE(object, QJsonDocument::fromJson(summary.toUtf8()).object());
}

void TestCli::nothingFetchedLeavesNoRecord_data()
{
    QTest::addColumn<QStringList>("arguments"); // after "get 七年级"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // what the download folder holds after
    // Nothing to download is a success, just as for the listings.
    QTest::newRow("no lesson matched") << QStringList{"--day", "2", "--subject", "英语"} << 0 << "";
    QTest::newRow("every lesson failed: its failure log alone")
        << QStringList{"--day", "1", "--subject", "数学人教"} << 1 << "七年级";
    // This edition occurs on Monday only, as lesson 103, and Monday cannot be read. So nothing is
    // fetched, and the failed day alone turns the exit code to 1.
    QTest::newRow("the day's lesson data failed")
        << QStringList{"--all-days", "--subject", "数学北师大"} << 1 << "";
}

// Where nothing was fetched, the folder keeps no download record and no
// cache folder; a failure leaves its line in the grade's log alone.
void TestCli::nothingFetchedLeavesNoRecord()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    serveWeek();
    portal_->server().setAnswer("/m/102/v.mp4.m3u8", {404, "gone"});
    // Breaks Monday's lesson data for the row that goes over all days; the other rows need that
    // day or do not touch it.
    if (arguments.contains("--all-days"))
        portal_->server().setAnswer(lessonDataTarget("day0"),
                                    TestPortal::ok("<html>502</html>", "text/html"));
    const CliRun run = cli(QStringList{"get", "七年级", "--out", root_->path()} + arguments);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(entries(root_->path()), expected);
    // The grade folder was made for the failure log and must hold nothing else, neither a video
    // nor a partial one.
    if (!expected.isEmpty())
        QCOMPARE(entries(root_->path() + "/七年级"), "log.txt");
}

void TestCli::allDaysWithFailingDay()
{
    // The last argument names the day whose lesson data cannot be read. It lies in the middle, to
    // show that the days after it are still taken.
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "61"}}},
                    {"2020-03-05", {{"语文", "日记", "63"}}},
                    {"2020-03-06", {{"语文", "作文", "62"}}}},
                   2, "2020-03-05");
    const CliRun run = cli({"get", "一年级", "--all-days", "--out", root_->path()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(
        run.err.contains(QString("quorvel-cli: 无法获取2020-03-05的课程（%1）：课程数据无法读取\n")
                             .arg(portal_->server().hostPort())));
    // Lesson 63 belongs to the failing day and is never reached.
    QCOMPARE(portal_->fetched(), QStringList({"61", "62"}));
    QCOMPARE(LessonPortal::recordLines(root_->path()).size(), 2);
    // The summary counts lessons, so the lost day does not appear as a failure there; the message
    // and the exit code tell of it.
    QCOMPARE(lines(run.out).last(), "下载结束：完成2课，跳过0课，失败0课");
}

void TestCli::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("datePageFails");
    // %1 becomes the portal's address. These messages stop at the colon because the cause behind
    // it is not pinned down here.
    QTest::newRow("days: date page fails")
        << QStringList{"days", "一年级"} << "quorvel-cli: 无法获取一年级的教学日期（%1）：" << true;
    QTest::newRow("get: date page fails")
        << QStringList{"get", "一年级", "--all-days"}
        << "quorvel-cli: 无法获取一年级的教学日期（%1）：" << true;
    QTest::newRow("lessons: the day's lesson data fails")
        << QStringList{"lessons", "一年级", "1"}
        << "quorvel-cli: 无法获取2020-03-02的课程（%1）：课程数据无法读取\n"
        << false;
    QTest::newRow("get: the day's lesson data fails")
        << QStringList{"get", "一年级", "--day", "1"}
        << "quorvel-cli: 无法获取2020-03-02的课程（%1）：课程数据无法读取\n"
        << false;
}

// A portal request that fails: its message, exit 1, nothing fetched.
void TestCli::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(bool, datePageFails);
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "11"}}}}, 2,
                   datePageFails ? QString() : "2020-03-02");
    if (datePageFails) {
        // The page breaks off after 10 bytes. That has to count as a failed request, not as a page
        // that lists no dates.
        TestPortal::Answer cut =
            TestPortal::ok("<select><option>2020-03-02</option></select>", "text/html");
        cut.cutAfter = 10;
        portal_->server().setAnswer(*datePageTarget(0), cut);
    }
    // The days command goes without --out here, the others get the temporary folder.
    const CliRun run = cli(
        arguments + QStringList{"--out", root_->path()}.mid(arguments.first() == "days" ? 2 : 0));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(error.arg(portal_->server().hostPort())), qPrintable(run.err));
    // One cause gives one line: no usage text, as for bad arguments, and no second message.
    QCOMPARE(lines(run.err).size(), 1);
    QVERIFY(portal_->fetched().isEmpty());
    QVERIFY(!QFile::exists(root_->path() + "/ydown.txt"));
}

void TestCli::lessonFailureReasons_data()
{
    QTest::addColumn<QByteArray>("key"); // the key's answer; empty: not found
    QTest::addColumn<QString>("reason");
    QTest::newRow("the key cannot be fetched") << QByteArray() << "无法获取密钥：HTTP状态404";
    // Sixteen bytes, but not the key the segment (in clear) was encrypted with.
    // Checked as it arrives, the segment is named before the cause.
    QTest::newRow("the segment cannot be decrypted")
        << QByteArray(16, 'k') << "无法解密分段：分段无法用它的密钥和IV解密";
}

// A lesson that fails on its way is reported with the cause of its failure,
// in the failure line and in the JSON's reason.
void TestCli::lessonFailureReasons()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, reason);
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "41"}}}}, 1);
    // Replaces the playlist with one that declares its segment encrypted, while the segment itself
    // is served as it is.
    portal_->server().setAnswer(
        "/m/41/v.mp4.m3u8",
        TestPortal::ok("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\","
                       "IV=0x00000000000000000000000000000001\n#EXTINF:1,\nseg/s0.ts\n"
                       "#EXT-X-ENDLIST\n",
                       "application/vnd.apple.mpegurl"));
    // An empty key in the table means that the address answers 404; otherwise the sixteen bytes
    // arrive as a proper key file.
    portal_->server().setAnswer("/m/41/k.key",
                                key.isEmpty() ? TestPortal::Answer{404}
                                              : TestPortal::ok(key, "application/octet-stream"));
    const CliRun run =
        cli({"get", "一年级", "--day", "1", "--json", "--out", root_->path(), "--timeout", "5"});
    QCOMPARE(run.exitCode, 1);
    const QJsonObject lesson = QJsonDocument::fromJson(lines(run.out).at(0).toUtf8()).object();
    QCOMPARE(lesson["outcome"], "failed");
    // The JSON reason is checked by its end, while the line on standard error must have the cause
    // between the colon and the note on the log.
    QVERIFY2(lesson["reason"].toString().endsWith(reason), qPrintable(lesson["reason"].toString()));
    QVERIFY2(run.err.contains(QStringLiteral("：") + reason + QStringLiteral("（已记入")),
             qPrintable(run.err));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requests"); // the date page, when the day needs the list
    // Refused with the grade's own subjects, before anything is requested.
    QTest::newRow("no such subject")
        << QStringList{"get", "七年级", "--day", "1", "--subject", "体育"}
        << "七年级没有科目 体育，可选的科目有：语文 道德(道法/思政) 数学 数学人教 数学北师大 生物 "
           "生物人教 生物冀少 历史 历史人教 英语(外语) 英语人教 地理 地理人教 地理中图 地理粤教 "
           "地理商务星球\n"
        << 0;
    QTest::newRow("a subject the grade does not offer")
        << QStringList{"get", "七年级", "--day", "1", "--subject", "化学"}
        << "七年级没有科目 化学，可选的科目有：语文 道德(道法/思政) 数学" << 0;
    QTest::newRow("an edition the grade does not offer")
        << QStringList{"lessons", "七年级", "1", "--subject", "英语外研版"}
        << "七年级没有科目 英语外研版，可选的科目有：" << 0;
    QTest::newRow("help of Qt's own") << QStringList{"--help-all"} << "未知选项：--help-all" << 0;
    QTest::newRow("sync with a grade") << QStringList{"sync", "七年级"} << "sync 不带参数" << 0;
    QTest::newRow("sync with an option of get")
        << QStringList{"sync", "--again"} << "--again 不能用于 sync" << 0;
    // An edition is no choice without its subject, since several subjects share the same one.
    QTest::newRow("an edition without its subject")
        << QStringList{"lessons", "九年级", "1", "--subject", "人教版"} << "没有科目 人教版" << 0;
    QTest::newRow("a day given twice")
        << QStringList{"get", "高一", "--day", "1", "--day", "2"} << "--day 只能给一次" << 0;
    // The row gives --out once; the second one comes from usageErrors, which adds its own to each
    // get command.
    QTest::newRow("a folder given twice")
        << QStringList{"get", "高一", "--all-days", "--out", "/tmp/a"} << "--out 只能给一次" << 0;
    QTest::newRow("a setting given twice")
        << QStringList{"days", "高一", "--timeout", "5", "--timeout", "6"} << "--timeout 只能给一次"
        << 0;
    QTest::newRow("port 0") << QStringList{"days", "高一", "--portal", "127.0.0.1:0"}
                            << "不是主机名" << 0;
    // 65535 is the highest port, so this is the first number past it, as 0 above is the one below
    // the range.
    QTest::newRow("port past 65535")
        << QStringList{"days", "高一", "--portal", "127.0.0.1:65536"} << "不是主机名" << 0;
    QTest::newRow("unknown grade")
        << QStringList{"days", "十二年级"} << "没有年级 十二年级，可选的年级有：一年级" << 0;
    // Ids end at 10, so 11 is the first that names no grade.
    QTest::newRow("grade id out of range") << QStringList{"days", "11"} << "没有年级 11" << 0;
    // The text has the form of a date, but February has no 30th; it is refused without looking
    // into the portal's list.
    QTest::newRow("no such date") << QStringList{"get", "高一", "--day", "2020-02-30"}
                                  << "不是日期（如 2020-03-02），也不是日期列表中的序号：2020-02-30"
                                  << 0;
    QTest::newRow("no date at all")
        << QStringList{"lessons", "高一", "yesterday"} << "不是日期" << 0;
    // Positions start at 1, as the days command prints them.
    QTest::newRow("position 0") << QStringList{"lessons", "高一", "0"} << "不是日期" << 0;
    QTest::newRow("no day and not all days")
        << QStringList{"get", "高一"} << "get 需要 --day DAY 或 --all-days，二者取一" << 0;
    QTest::newRow("a day and all days") << QStringList{"get", "高一", "--day", "1", "--all-days"}
                                        << "get 需要 --day DAY 或 --all-days，二者取一" << 0;
    QTest::newRow("an option of another command")
        << QStringList{"lessons", "高一", "1", "--again"} << "--again 不能用于 lessons" << 0;
    QTest::newRow("quiet and verbose") << QStringList{"get", "高一", "--all-days", "-q", "-v"}
                                       << "--quiet 和 --verbose 不能同时使用" << 0;
    QTest::newRow("missing operand")
        << QStringList{"lessons", "高一"} << "lessons 需要参数 GRADE DAY" << 0;
    QTest::newRow("unknown option")
        << QStringList{"grades", "--colour"} << "未知选项：--colour" << 0;
    QTest::newRow("unknown short option") << QStringList{"grades", "-x"} << "未知选项：-x" << 0;
    QTest::newRow("an option without its value")
        << QStringList{"lessons", "高一", "1", "--subject"} << "--subject 缺少值" << 0;
    QTest::newRow("grades with an operand")
        << QStringList{"grades", "高一"} << "grades 不带参数" << 0;
    QTest::newRow("unknown command") << QStringList{"fetch", "高一"} << "没有命令 fetch" << 0;
    QTest::newRow("no command") << QStringList() << "没有给出命令" << 0;
    QTest::newRow("bad time-out") << QStringList{"days", "高一", "--timeout", "soon"}
                                  << "不是以秒计的超时时间：soon" << 0;
    QTest::newRow("bad container") << QStringList{"get", "高一", "--all-days", "--container", "avi"}
                                   << "不是容器格式（mp4 或 ts）：avi" << 0;
    QTest::newRow("too many connections")
        << QStringList{"get", "高一", "--all-days", "--connections", "9"}
        << "不是 1 到 6 之间的连接数：9" << 0;
    // A unit is a single letter, K, M or G, so the B behind it makes the value invalid.
    QTest::newRow("bad rate limit")
        << QStringList{"get", "高一", "--all-days", "--limit-rate", "9KB"}
        << "不是每秒至少 1K 字节的速率（0 表示不限）：9KB" << 0;
    // Whether a position exists is known only from the date page, hence the one request. The grade
    // was typed as 高一 and is named 十年级 in the answer.
    QTest::newRow("a position past the list")
        << QStringList{"get", "高一", "--day", "4"} << "十年级只有1个教学日，没有第4个" << 1;
    QTest::newRow("a date not in the list")
        << QStringList{"lessons", "高一", "2020-03-03"}
        << "十年级没有 2020-03-03 这个教学日（见 quorvel-cli days 十年级）" << 1;
}

// Bad arguments: a message and the usage line on standard error, exit 2,
// and no request beyond the date page that a day is looked up in.
void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(int, requests);
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "11"}}}});
    // value(0) gives an empty string for the row without arguments, where first() would need an
    // element. Only get receives the temporary folder.
    const CliRun run = cli(
        arguments + QStringList{"--out", root_->path()}.mid(arguments.value(0) == "get" ? 0 : 2));
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("quorvel-cli: ") && run.err.contains(message), qPrintable(run.err));
    QVERIFY(run.err.contains("\n用法：quorvel-cli"));
    QVERIFY(run.out.isEmpty());
    QCOMPARE(portal_->server().requests().size(), requests);
    // Bad arguments must be found before the download folder gets a lock, a cache or a record.
    QVERIFY(QDir(root_->path()).isEmpty());
}

void TestCli::subjectTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key"); // empty: refused
    // The text also names the row, so a failure shows what was typed.
    auto row = [](const char *text, const char *key) { QTest::newRow(text) << text << key; };
    // Each key that has a box must come back as itself, so whatever the listings print for it can
    // be typed in again.
    for (const BoxKey &box : boxKeys)
        QTest::newRow(box.key) << QString::fromUtf8(box.key) << QString::fromUtf8(box.key);
    row("道法/思政", "道德");
    row("道法", "道德");
    row("思政", "道德");
    row("道德与法治", "道德");
    row("思想政治", "道德");
    row("英语外研版", "英语外研");
    row("外语外研", "英语外研");
    // The ending 版, as an edition's box shows it, may be given or left out, and the next row even
    // shortens the edition to 北师.
    row("数学北师大版", "数学北师大");
    row("数学北师", "数学北师大");
    row("地理商务星球版", "地理商务星球");
    row("地理商务", "地理商务星球");
    row(" 语文 ", "语文");
    row("数学苏教", "数学苏教");
    row("物理沪粤版", "物理沪粤");
    // An empty key means that the text is refused: an edition alone, an unknown subject, a part of
    // a subject's name and no text at all.
    row("人教版", "");
    row("体育", "");
    row("数", "");
    row("", "");
}

// What a user may type for a subject: every key, a box's text, a title's
// subject, an edition as its box shows it, a listed edition with no box.
void TestCli::subjectTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    // A refusal is an empty optional, turned into an empty string so that it compares with the
    // empty key of the table.
    QCOMPARE(subjectKeyOfText(text).value_or(QString()), key);
}

void TestCli::subjectNames_data()
{
    QTest::addColumn<int>("gradeId");
    for (int id = 0; id < 11; ++id)
        QTest::newRow(qPrintable(QString::number(id))) << id;
}

// The keys that `lessons` prints, in every grade.
void TestCli::subjectNames()
{
    QFETCH(int, gradeId);
    portal_->serve({{"2020-03-02",
                     {{"道德与法治", "宪法", "201"},
                      {"数学", "（苏教版）方程", "203"},
                      {"英语", "（外研版）Unit 2", "204"},
                      {"语文", "古诗", "206"}}}});
    const QString grade = QString::number(gradeId);
    const CliRun listed = cli({"lessons", grade, "1", "--json"});
    QCOMPARE(listed.exitCode, 0);
    QStringList keys;
    for (const QJsonValue &lesson : QJsonDocument::fromJson(listed.out.toUtf8()).array())
        keys << lesson["subjectKey"].toString();
    // The keys do not depend on the grade: they are listed even where the grade offers no such
    // subject.
    QCOMPARE(keys, QStringList({"道德", "数学苏教", "英语外研", "语文"}));
    // Each picks its lesson where the grade offers it (an edition without a
    // box where the grade offers its subject), and is refused with the
    // grade's own subjects where it does not.
    const QStringList ids = {"201", "203", "204", "206"};
    const QStringList offers = offeredBoxes(gradeId);
    for (int k = 0; k < keys.size(); ++k) {
        const QString box = boxOfKey(keys.at(k));
        // 数学苏教 has no box, so boxOfKey gives an empty name and the box of its subject, cb_sx,
        // decides whether the grade takes it.
        const bool offered = offers.contains(box.isEmpty() ? "cb_sx" : box);
        const CliRun one = cli({"lessons", grade, "1", "--subject", keys.at(k), "--json"});
        // A subject the grade does not offer is a bad argument, exit 2, although the day does have
        // a lesson of it.
        QCOMPARE(one.exitCode, offered ? 0 : 2);
        if (!offered) {
            QVERIFY2(one.err.contains("没有科目 " + keys.at(k) + "，可选的科目有："),
                     qPrintable(one.err));
            continue;
        }
        const QJsonArray picked = QJsonDocument::fromJson(one.out.toUtf8()).array();
        QCOMPARE(picked.size(), 1);
        // ids runs parallel to keys, so the lesson picked must be the one the key was read from.
        QCOMPARE(picked.at(0)["contentId"].toString(), ids.at(k));
    }
}

// An edition that no box carries, in a grade that offers its subject, picks
// its lessons on every day.
void TestCli::subjectWithoutBoxEveryDay()
{
    portal_->serve(
        {{"2020-03-02", {{"数学", "（苏教版）方程", "201"}, {"数学", "（人教版）方程", "202"}}},
         {"2020-03-03", {{"数学", "（苏教版）函数", "211"}}}});
    const CliRun run =
        cli({"get", "九年级", "--all-days", "--subject", "数学苏教", "--out", root_->path()});
    QCOMPARE(run.exitCode, 0);
    // 202 is mathematics too, but of another edition, and must not be taken along.
    QCOMPARE(portal_->fetched(), QStringList({"201", "211"}));
}

// The portal as a browser's address, and by an IPv6 address: taken, and
// reached (or refused) as such rather than turned away as a bad argument.
void TestCli::portalForms()
{
    serveWeek();
    // The scheme in front and the slash behind are what copying an address from a browser adds.
    const QString url = "http://" + portal_->server().hostPort() + "/";
    const CliRun asUrl = runCli(url, {"days", "七年级"});
    QCOMPARE(asUrl.exitCode, 0);
    QCOMPARE(asUrl.out, "2020-03-02 星期一\n2020-3-3 星期二\n");
    // Exit 1 says that the address was understood and the request failed; 2 would mean that it was
    // refused as an argument.
    const CliRun ipv6 = runCli("[::1]:1", {"days", "七年级"});
    QCOMPARE(ipv6.exitCode, 1);
}

// A bad value in the environment names its variable; QUORVEL_OUT is the
// download folder when no --out is given.
void TestCli::environment()
{
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "11"}}}});
    QProcessEnvironment env = cliEnvironment(portal_->server().hostPort());
    env.insert("QUORVEL_CONNECTIONS", "9");
    QProcess bad;
    bad.setProcessEnvironment(env);
    // The days command opens no download connections, yet the bad value is reported: the variable
    // is checked whatever the command.
    bad.start(QUORVEL_CLI, {"days", "一年级"});
    QVERIFY(bad.waitForFinished(10000));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(QString::fromUtf8(bad.readAllStandardError())
                .startsWith("quorvel-cli: 环境变量 QUORVEL_CONNECTIONS：不是 1 到 6 之间的连接数"));

    // Overwrites the bad value in the same environment, so the second run differs in its variables
    // and not in the portal.
    env.insert("QUORVEL_CONNECTIONS", "2");
    env.insert("QUORVEL_OUT", root_->path() + "/out");
    QProcess get;
    get.setProcessEnvironment(env);
    get.start(QUORVEL_CLI, {"get", "一年级", "--day", "1"});
    QVERIFY(get.waitForFinished(10000));
    QCOMPARE(get.exitCode(), 0);
    // The record lies in the folder named by the variable, which did not exist before the run.
    QCOMPARE(LessonPortal::recordLines(root_->path() + "/out").size(), 1);
}

// Where the environment names no locale, Chinese arguments, folder and file
// names and lines still come out right, and nothing is said on standard error.
void TestCli::noLocaleNamed()
{
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "11"}}}});
    QProcessEnvironment env = cliEnvironment(portal_->server().hostPort());
    // With all of these gone the C library falls back to its plain C locale, which names no UTF-8
    // encoding.
    for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"})
        env.remove(name);
    QProcess get;
    get.setProcessEnvironment(env);
    get.start(QUORVEL_CLI, {"get", "一年级", "--day", "1", "--out", root_->path() + "/课程"});
    QVERIFY(get.waitForFinished(60000));
    // Catches warnings of the libraries as well, such as one from Qt about the locale.
    QCOMPARE(get.readAllStandardError(), QByteArray());
    QCOMPARE(get.exitCode(), 0);
    const QString label = LessonPortal::label("2020-03-02", "一年级", {"语文", "古诗", "11"});
    QVERIFY(QString::fromUtf8(get.readAllStandardOutput()).contains("第1/1课：" + label));
    QVERIFY(QFileInfo::exists(root_->path() + "/课程/一年级/" + label + ".mp4"));
}

// The record holds a lesson whose video is gone from the folder: skipped,
// with a word on where it was and how to fetch it again.
void TestCli::skippedLessonWithoutVideo()
{
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "11"}}}});
    const QStringList get = {"get", "一年级", "--day", "1", "--out", root_->path()};
    QCOMPARE(cli(get).exitCode, 0);
    // Second run with the video still there: the lesson is skipped and nothing is said about a
    // missing file. That makes the message further down a result of the removal.
    const CliRun kept = cli(get);
    QCOMPARE(kept.err, QString());
    const QStringList videos = QDir(root_->path() + "/一年级").entryList({"*.mp4"});
    QCOMPARE(videos.size(), 1);
    QVERIFY(QFile::remove(root_->path() + "/一年级/" + videos.first()));
    const CliRun gone = cli(get);
    QCOMPARE(gone.exitCode, 0);
    QVERIFY2(gone.err.contains(videos.first()) && gone.err.contains("--again"),
             qPrintable(gone.err));
    // Three runs, one download: a missing video alone does not cause a new fetch, the user has to
    // ask for it with --again.
    QCOMPARE(portal_->fetched(), QStringList{"11"});
}

// The manual page is made from the help: it names the program as installed,
// whatever path it was called by, and no folder of the user who built it.
void TestCli::helpAsInstalled()
{
    const CliRun run = cli({"--help"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith("用法：quorvel-cli [选项] 命令 ...\n\n"), qPrintable(run.out));
    QVERIFY(!run.out.contains(QDir::homePath()));
    // Headings are matched with their line breaks, so they must stand alone on a line.
    for (const char *named : {"--dry-run", "\n命令：\n", "\n选项：\n", "\n参数：\n", "  sync ",
                              "QUORVEL_OUT", "可带 K、M 或 G", "-h, --help"})
        QVERIFY2(run.out.contains(QString::fromUtf8(named)), named);
    // The parser's own English lines, and its --help-all, are not offered.
    QVERIFY2(!run.out.contains("Displays") && !run.out.contains("--help-all"), qPrintable(run.out));
}

void TestCli::samplePortalHelp()
{
    QProcess portal;
    // Checks that the sample portal program starts and explains itself; the portal made in init
    // plays no part.
    portal.start(SAMPLEPORTAL, {"--help"});
    QVERIFY(portal.waitForFinished(10000));
    QCOMPARE(portal.exitCode(), 0);
    QVERIFY(portal.readAllStandardOutput().startsWith("usage: sampleportal"));
}

// Another program downloads into the same folder: nothing is requested.
void TestCli::lockedRoot()
{
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "11"}}}});
    // The lock is taken in the test's process and must be noticed by the child. It is held until
    // this function ends, so it covers the whole run.
    RootLock other(root_->path());
    QVERIFY(other.acquire().ok());
    const CliRun run = cli({"get", "一年级", "--day", "1", "--out", root_->path()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith("quorvel-cli: 另一个下载程序"), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // The lock is tried before the date page is asked for, so a refused run leaves no trace at the
    // portal.
    QVERIFY(portal_->server().requests().isEmpty());
}

void TestCli::stopSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("json");
    // The usual shell convention, 128 plus the signal's number: SIGINT is 2 and gives 130, SIGTERM
    // is 15 and gives 143.
    QTest::newRow("SIGINT") << int(SIGINT) << 130 << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << false;
    QTest::newRow("SIGINT, JSON") << int(SIGINT) << 130 << true;
}

// A signal in the middle of a lesson: the lesson is abandoned as when the
// window closes (no video, no record line; its complete segments stay), and
// the next lesson is not taken up.
void TestCli::stopSignal()
{
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    QFETCH(bool, json);
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "91"}, {"语文", "作文", "92"}}}}, 3);
    // Holds each segment back for five seconds, so that the signal surely falls into a running
    // lesson. The time-out of 10 seconds below keeps the delay from becoming a failure.
    portal_->segmentDelayMs = 5000;
    QProcess process;
    process.setProcessEnvironment(cliEnvironment(portal_->server().hostPort()));
    process.start(QUORVEL_CLI, {"get", "一年级", "--day", "1", json ? "--json" : "-v", "--timeout",
                                "10", "--out", root_->path()});
    QVERIFY(process.waitForStarted());
    // Waits until a segment is the latest request; a signal sent earlier would hit the
    // preparations instead of the lesson.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(root_->path() + "/cache").exists() &&
                                 !portal_->server().requests().isEmpty() &&
                                 portal_->server().requests().last().path.endsWith(".ts"),
                             10000);
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(5000));
    // Well under the five seconds of the held segment, so the program cannot have waited for its
    // answer.
    QVERIFY(clock.elapsed() < 2000);
    // The program handles the signal and exits by itself; one that was simply killed would be
    // reported as crashed.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QStringList out = lines(QString::fromUtf8(process.readAllStandardOutput()));
    // It says that it was interrupted, and in which lesson.
    const QString label = LessonPortal::label("2020-03-02", "一年级", {"语文", "古诗", "91"});
    if (json) {
        // One object for the lesson that was cut off and one for the summary; the second lesson
        // has none.
        QCOMPARE(out.size(), 2);
        const QJsonObject lesson = QJsonDocument::fromJson(out.at(0).toUtf8()).object();
        QCOMPARE(lesson["outcome"], "interrupted");
        QCOMPARE(lesson["label"].toString(), label);
        QCOMPARE(QJsonDocument::fromJson(out.at(1).toUtf8()).object()["interrupted"], true);
    } else {
        QVERIFY(out.contains("下载已取消"));
        QVERIFY2(out.contains("下载已中断，停在：" + label), qPrintable(out.join('|')));
    }
    QCOMPARE(portal_->fetched(), QStringList{"91"});
    // Either form will do, no record or an empty one, as long as the interrupted lesson is not in
    // it.
    QVERIFY(!QFile::exists(root_->path() + "/ydown.txt") ||
            LessonPortal::recordLines(root_->path()).isEmpty());
    QVERIFY(QDir(root_->path() + "/一年级").entryList(QDir::Files).isEmpty());
    // Looks at files directly in the cache folder. The lesson's own folder below it may stay, with
    // the segments that were complete.
    QVERIFY(QDir(root_->path() + "/cache").entryList(QDir::Files).isEmpty());
}

// A fetch killed outright (SIGKILL) after about 60 % of a lesson: the next
// run asks only for the segments that had not arrived, and makes the video
// that an uninterrupted run makes.
void TestCli::killedMidLessonResumes()
{
    static const QList<QByteArray> tenSeconds = [] {
        QTemporaryDir dir;
        QList<QByteArray> segments;
        // Real media cut into segments, since the run has to end in a video that can be compared
        // byte by byte.
        for (const QString &path : cutHls(dir.path(), "k", testSources(10) + lessonCodecs()).files)
            segments << readAll(path);
        return segments;
    }();
    QVERIFY2(tenSeconds.size() >= 8, "ffmpeg made no lesson");
    const int count = tenSeconds.size();
    // Sixty per cent, rounded to the nearest whole number by adding 5 before the division: 10
    // segments give 65 / 10 = 6, and 8 give 53 / 10 = 5.
    const int in = (count * 6 + 5) / 10;
    portal_->segments = tenSeconds;
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "97"}}}}, count);
    // Names of the segments asked for in requests from up to but not including to. They are sorted
    // because several connections may ask out of order.
    auto asked = [this](int from, int to) {
        QStringList names;
        const QList<TestPortal::Request> requests = portal_->server().requests();
        for (int i = from; i < to; ++i)
            if (requests.at(i).path.endsWith(".ts"))
                names << QString::fromUtf8(
                    requests.at(i).path.mid(requests.at(i).path.lastIndexOf('/') + 1));
        names.sort();
        return names;
    };
    // The expected names s0.ts, s1.ts and so on, sorted as text like those of asked; with more
    // than ten, s10.ts comes before s2.ts in both.
    auto segments = [](int from, int to) {
        QStringList names;
        for (int i = from; i < to; ++i)
            names << QString("s%1.ts").arg(i);
        names.sort();
        return names;
    };

    QTemporaryDir other;
    // A complete run into another folder provides the video to compare with. Its requests are
    // counted so that the later checks can start behind them.
    QCOMPARE(cli({"get", "一年级", "--day", "1", "--out", other.path()}).exitCode, 0);
    const int uninterrupted = portal_->server().requests().size();

    // The segments after the first `in` are held back until the kill.
    portal_->fastSegments = in;
    portal_->segmentDelayMs = 30000;
    QProcess process;
    process.setProcessEnvironment(cliEnvironment(portal_->server().hostPort()));
    // One connection makes the state at the kill predictable: a single request is open, so no
    // later segment can have been asked for.
    process.start(QUORVEL_CLI, {"get", "一年级", "--day", "1", "--connections", "1", "--timeout",
                                "60", "--out", root_->path()});
    QVERIFY(process.waitForStarted());
    const QString lessonDir = root_->path() + "/cache/97";
    // Pieces are numbered from 1 and segments from 0: with in at 6, 6.piece is segment s5, the
    // last one that arrives.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lessonDir + QString("/%1.piece").arg(in)), 60000);
    // Killed once the held segment is asked for, not in the moment between
    // the last piece and that request.
    QTRY_VERIFY_WITH_TIMEOUT(
        asked(uninterrupted, portal_->server().requests().size()).size() == in + 1, 60000);
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished(5000));
    const int killed = portal_->server().requests().size();
    // The one asked for when the kill came never arrived.
    QCOMPARE(asked(uninterrupted, killed), segments(0, in + 1));

    // Lifts the delay, or the second run would wait for the held segments and run into its
    // time-out.
    portal_->segmentDelayMs = 0;
    // Said at the default level: the user sees that the run picks up.
    const CliRun again = cli({"get", "一年级", "--day", "1", "--out", root_->path()});
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.out.contains(
                 QString("沿用上次已下载的%1个分段，只下载其余%2个").arg(in).arg(count - in)),
             qPrintable(again.out));
    // Starts with s6 in the example: the segment that was under way is asked for again, those
    // stored as pieces are not.
    QCOMPARE(asked(killed, portal_->server().requests().size()), segments(in, count));
    // Once the video is made, the stored pieces have no more use and their folder must be gone.
    QVERIFY(!QFileInfo::exists(lessonDir));

    const QStringList videos = QDir(other.path() + "/一年级").entryList(QDir::Files);
    QCOMPARE(videos.size(), 1);
    QVERIFY(videos.first().endsWith(".mp4"));
    // What the kill left of the video under its temporary name is gone too.
    QCOMPARE(QDir(root_->path() + "/一年级").entryList(QDir::Files | QDir::Hidden), videos);
    // Equal bytes show that stored and newly fetched segments were joined in the right order, with
    // none lost or doubled.
    QCOMPARE(readAll(root_->path() + "/一年级/" + videos.first()),
             readAll(other.path() + "/一年级/" + videos.first()));
}

// A signal while a portal request waits ends it at once, without a failure
// message.
void TestCli::stopDuringPortalRequest()
{
    TestPortal::Answer slow = TestPortal::ok("<select></select>", "text/html");
    slow.delayMs = 5000;
    portal_->server().setAnswer(*datePageTarget(0), slow);
    QProcess process;
    process.setProcessEnvironment(cliEnvironment(portal_->server().hostPort()));
    process.start(QUORVEL_CLI, {"days", "一年级", "--timeout", "10"});
    QVERIFY(process.waitForStarted());
    // The request has to have arrived first, so that the signal interrupts the wait for the answer
    // and not the program's start.
    QTRY_VERIFY_WITH_TIMEOUT(!portal_->server().requests().isEmpty(), 10000);
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(5000));
    // The answer takes five seconds, so ending within two shows that it was not waited for.
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(process.exitCode(), 130);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

void TestCli::liveLineOnTerminal_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<int>("columns");
    QTest::newRow("80 columns") << "xterm" << 80;
    QTest::newRow("26 columns: fields left out whole") << "xterm" << 26;
    QTest::newRow("no cursor control") << "dumb" << 40;
}

// On a terminal a live line shows the lesson and segment; it is rewritten in
// place and cleared before each progress line. It never wraps, shows no
// figure cut short, and on a dumb terminal uses no escape sequence. (Through
// a pipe, above, the output is exactly the progress lines.)
void TestCli::liveLineOnTerminal()
{
    QFETCH(QString, term);
    QFETCH(int, columns);
    // script runs a command on a pseudo-terminal, which QProcess with its pipes does not offer.
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("script (util-linux) is needed for a terminal");
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "31"}}}}, 3);
    // Slows each segment a little, so that the live line is drawn several times before the lesson
    // is done.
    portal_->segmentDelayMs = 300;
    QProcess script;
    QProcessEnvironment env = cliEnvironment(portal_->server().hostPort());
    env.insert("TERM", term);
    script.setProcessEnvironment(env);
    // stty sets the width on the new terminal before the program reads it. The last two values go
    // in by one call of arg, so a percent sign in the first path is not taken for a place to fill.
    const QString command = QString("stty cols %1; '%2' get 一年级 --day 1 --out '%3'")
                                .arg(columns)
                                .arg(QString::fromUtf8(QUORVEL_CLI), root_->path());
    // The options keep script quiet, pass on the command's exit code and give the command; its
    // transcript goes to /dev/null, as the output is read here.
    script.start("script", {"-qec", command, "/dev/null"});
    QVERIFY(script.waitForFinished(30000));
    QCOMPARE(script.exitCode(), 0);
    const QString out = QString::fromUtf8(script.readAllStandardOutput());
    QVERIFY(out.contains("下载结束：完成1课，跳过0课，失败0课"));
    // No escape character at all on a dumb terminal, and at least one on the others.
    QCOMPARE(out.contains("\x1b"), term != "dumb");
    if (term != "dumb")
        QVERIFY(out.contains("\r\x1b[K完成："));

    // One whole field: percentage, lesson, segment, size or speed, or time left. The anchors at
    // both ends make a field that was cut short fail.
    static const QRegularExpression field(
        R"(^(\d+%|第\d+/\d+课|分段\d+/\d+|\d+(\.\d)? (B|KB|MB)(/s)?|还剩约(\d+(小时|分|秒))+)$)");
    QStringList drawn;
    // A redraw begins with a carriage return, so the parts between returns are the states of the
    // line.
    for (QString piece : out.split('\r')) {
        piece = piece.section("\x1b", 0, 0).trimmed();
        // The live line starts with a percentage, which sets it apart from progress lines in the
        // same output.
        if (!QRegularExpression(R"(^\d+%)").match(piece).hasMatch())
            continue;
        drawn << piece;
        int used = 0;
        // Characters from U+2E80 on are counted as two columns wide, the rest as one: 第1/1课 takes
        // 2 + 3 + 2 = 7.
        for (const uint code : piece.toUcs4())
            used += code >= 0x2e80 ? 2 : 1;
        // Strictly less than the width: a line that fills the last column could make the terminal
        // wrap, and a carriage return would no longer reach its start.
        QVERIFY2(used < columns, qPrintable(piece));
        // Fields are parted by two spaces; a single one occurs inside a field, between a number
        // and its unit.
        for (const QString &part : piece.split("  "))
            QVERIFY2(field.match(part).hasMatch(), qPrintable(piece));
    }
    // At 26 columns the segment field may be dropped for lack of room, so it is required on wider
    // terminals only.
    QVERIFY2(drawn.filter("分段3/3").size() > 0 || columns < 30, qPrintable(out));
    // Without this the checks in the loop would pass for a program that never drew a live line.
    QVERIFY(!drawn.isEmpty());
}

// Unlike the program it starts, this test needs a full QApplication, because some tests create the
// window with its widgets.
QTEST_MAIN(TestCli)
#include "tst_cli.moc"
