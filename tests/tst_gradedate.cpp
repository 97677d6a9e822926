/*
 * Drives a real MyWindow against a TestPortal over local HTTP and checks what choosing a grade and
 * then a day leaves in the window's widgets and public fields. Each test scripts the portal's
 * answers first, then acts through chooseGrade() and chooseDate(). The grade's answer is an HTML
 * page whose options fill the date combo; the chosen option's value becomes the query of the day
 * request, whose JSON fills the lesson list, the index and the subject boxes. The checks come
 * straight after the action with no wait in between, so they need both requests to have finished
 * when the click or signal returns.
 */
#include "support/settings.h"
#include "testportal/testportal.h"
#include "tests/support/scripted.h"
#include "window/mywindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace
{
// The path alone, without a query. Compare it with request.path; request.target also carries the
// "?p=..." part, which is how one day is told from another.
const QByteArray lessonPath = "/api/special/elyb/jydata";

// gradePath stops in the middle of a folder name, as the suffix follows without a slash:
// "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/y" ends up as ".../jxnjsy/ynjsy/index.json". It must be passed
// already percent-encoded, since nothing is encoded here.
QByteArray datePageTarget(const char *gradePath)
{
    // The QByteArray has to come first: two plain char pointers cannot be added.
    return QByteArray("/zt/special/elyb/jy-course?p=/") + gradePath + "njsy/index.json";
}

// Each pair is the option's value, then its shown text. Both go in unescaped, so "v/1=a&b" reaches
// the window with a bare ampersand, and a double quote in a value would end the attribute early.
QByteArray page(const QList<QPair<QString, QString>> &options)
{
    QString html = QStringLiteral("<html><body><select>");
    // The two-argument arg() fills both places in one pass, so a "%2" inside a value would stay as
    // it is.
    for (const auto &option : options)
        html += QStringLiteral("<option value=\"%1\">%2</option>").arg(option.first, option.second);
    return (html + QStringLiteral("</select></body></html>")).toUtf8();
}

// A day's lesson data; each lesson is title and aspect, author and id made up.
QByteArray day(const QString &date, const QList<QPair<QString, QString>> &lessons)
{
    QJsonArray group;
    // Ids count every lesson given, also those the window does not list, so an id tells the
    // lesson's position: the second lesson is 101 even when the first is left out.
    int id = 100;
    for (const auto &lesson : lessons)
        group.append(QJsonObject{{QStringLiteral("title"), lesson.first},
                                 {QStringLiteral("aspect"), lesson.second},
                                 {QStringLiteral("author"), QStringLiteral("李老师")},
                                 {QStringLiteral("contentId"), QString::number(id++)}});
    // Lessons sit two levels deep: the outer "data" is an array of groups, each with its own
    // "data" array. Here there is one group, which is empty when no lessons are given.
    return QJsonDocument(QJsonObject{{QStringLiteral("date"), date},
                                     {QStringLiteral("data"),
                                      QJsonArray{QJsonObject{{QStringLiteral("data"), group}}}}})
        .toJson();
}

// Includes the placeholder at index 0, so day n of the page is combo entry n but list_date entry n
// - 1.
QStringList comboTexts(const MyWindow &window)
{
    QStringList texts;
    for (int i = 0; i < window.combox_date->count(); ++i)
        texts << window.combox_date->itemText(i);
    return texts;
}

// Searches the whole tree below gbox_xk, so edition boxes count as well as subject boxes. The
// names are sorted because the tree's order does not matter; callers must sort their expected list
// too.
QStringList enabledBoxes(const MyWindow &window)
{
    QStringList names;
    for (const QCheckBox *box : window.gbox_xk->findChildren<QCheckBox *>())
        if (box->isEnabled())
            names << box->objectName();
    names.sort();
    return names;
}

// Joins key and id in index order, so a comparison covers the pairing, the order and repeated keys
// at once.
QStringList keysOf(const LessonIndex &index)
{
    QStringList keys;
    for (const IndexedLesson &lesson : index)
        keys << lesson.subjectKey + QLatin1Char('=') + lesson.contentId;
    return keys;
}
} // namespace

// Choosing a grade and a day, end to end over HTTP on 127.0.0.1.
class TestGradeDate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void weekday_data();
    void weekday();
    void gradeFillsDates();
    void gradeFailures_data();
    void gradeFailures();
    void failedRequestKeepsPreviousDates();
    void placeholderSendsNothing();
    void sameDateTwice();
    void lessonListAndIndex();
    void dayDecidesBoxes_data();
    void dayDecidesBoxes();
    void tickedBoxWithoutLessonIsUnticked();
    void dateFailuresKeepState_data();
    void dateFailuresKeepState();
    void malformedLessonsLeftOut_data();
    void malformedLessonsLeftOut();
    void gradeClickAfterDate();

private:
    void chooseGrade(int gradeId) { window_->btn_group->button(gradeId)->click(); }
    // Emits the signal as a user's choice would, but leaves the combo's currentIndex() alone, so
    // the window learns the day from the argument. It also fires when the same day is chosen
    // again.
    void chooseDate(int index) { emit window_->combox_date->activated(index); }
    // Grade `gradeId` with one day whose lessons are `lessons`, that day chosen.
    void gradeWithDay(int gradeId, const QList<QPair<QString, QString>> &lessons);

    // Declared before window_, so it would be destroyed after it, the same order as in cleanup().
    std::unique_ptr<TestPortal> portal_;
    std::unique_ptr<MyWindow> window_;
    // Held here because the window takes over the ScriptedPrompts object itself; the tests read
    // the notices through this member.
    ScriptedPrompts::Shared prompts_;
};

// Runs before each test function and each data row. The portal has to exist before the window,
// whose settings need its port.
void TestGradeDate::init()
{
    portal_ = std::make_unique<TestPortal>();
    Settings settings;
    settings.portalHost = portal_->hostPort();
    // Short, so that the time-out test ends quickly; an answer meant to time out must be delayed
    // by more than this.
    settings.timeoutMs = 500;
    // The test object is the same for all tests, so without this the notices of one test would
    // show up in the next.
    prompts_ = {};
    window_ = std::make_unique<MyWindow>(settings);
    window_->setPrompts(std::make_unique<ScriptedPrompts>(prompts_));
}

// Runs after a failed test as well. The window goes first, while the portal it talks to still
// exists.
void TestGradeDate::cleanup()
{
    window_.reset();
    portal_.reset();
}

// An empty name stands for a date that is refused. One-digit months and days are accepted, but
// nothing is trimmed: a single space before or after is enough to refuse the date.
void TestGradeDate::weekday_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("name");
    QTest::newRow("monday") << "2020-03-02" << QStringLiteral("星期一");
    QTest::newRow("tuesday") << "2020-03-03" << QStringLiteral("星期二");
    QTest::newRow("sunday") << "2020-03-08" << QStringLiteral("星期日");
    QTest::newRow("one digit month and day") << "2020-3-2" << QStringLiteral("星期一");
    QTest::newRow("leap day") << "2020-02-29" << QStringLiteral("星期六");
    QTest::newRow("no leap day") << "2019-02-29" << QString();
    QTest::newRow("day 30 of February") << "2020-02-30" << QString();
    QTest::newRow("slashes") << "2020/03/02" << QString();
    QTest::newRow("text before") << " 2020-03-02" << QString();
    QTest::newRow("text after") << "2020-03-02 " << QString();
    QTest::newRow("time after") << "2020-03-02T08:00" << QString();
    QTest::newRow("three-digit month") << "2020-003-02" << QString();
    QTest::newRow("two-digit year") << "20-03-02" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestGradeDate::weekday()
{
    QFETCH(QString, date);
    QFETCH(QString, name);
    const std::optional<QString> result = MyWindow::get_week_day(date);
    // An absent result is turned into the empty name that the refused rows expect.
    QCOMPARE(result.value_or(QString()), name);
}

void TestGradeDate::gradeFillsDates()
{
    // Grade 6 has a path starting with an encoded space, which must arrive as "%20" and not be
    // encoded a second time.
    portal_->setAnswer(
        datePageTarget("%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/qi"),
        TestPortal::ok(
            page({{"v/1=a&b", "2020-03-02"}, {"v/2=a&b", "2020-03-03"}, {"v/3=a&b", "2020-03-08"}}),
            "text/html; charset=utf-8"));
    portal_->setAnswer(lessonPath, TestPortal::ok(day("2020-03-08", {}), "application/json"));
    chooseGrade(6);
    QCOMPARE(window_->grade_id, 6);
    QCOMPARE(
        comboTexts(*window_),
        QStringList({QStringLiteral("请选择"), QStringLiteral("2020-03-02 星期一"),
                     QStringLiteral("2020-03-03 星期二"), QStringLiteral("2020-03-08 星期日")}));
    QCOMPARE(window_->combox_date->currentIndex(), 0);
    QCOMPARE(window_->list_date.size(), 3);
    QVERIFY(prompts_.notices.isEmpty());

    // Combo entry 3 is the third option, as the placeholder takes entry 0. Its value "v/3=a&b"
    // must reach the portal unchanged, with "=" and "&" not encoded.
    chooseDate(3);
    QCOMPARE(window_->combox_index, 3);
    const auto requests = portal_->requests();
    // One request for the grade's page and one for the day; filling the combo requests no day by
    // itself.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.last().target, QByteArray("/api/special/elyb/jydata?p=v/3=a&b"));
}

void TestGradeDate::gradeFailures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("combo");
    QTest::addColumn<int>("dates");
    QTest::newRow("no option") << QByteArray("<html><body>维护中</body></html>")
                               << QStringLiteral("请勿快速点击")
                               << QStringList{QStringLiteral("请选择")} << 0;
    // The combo stops at the first date it cannot read, so the valid "2020-03-04" behind it is not
    // shown either, while list_date still holds all three options.
    QTest::newRow("bad date mid-list")
        << page({{"a", "2020-03-02"}, {"b", "2020/03/03"}, {"c", "2020-03-04"}})
        << QStringLiteral("链接错误")
        << QStringList{QStringLiteral("请选择"), QStringLiteral("2020-03-02 星期一")} << 3;
    // A one-digit date raises no notice and is shown as the page wrote it, not padded.
    QTest::newRow("one-digit date")
        << page({{"a", "2020-3-2"}}) << QString()
        << QStringList{QStringLiteral("请选择"), QStringLiteral("2020-3-2 星期一")} << 1;
}

void TestGradeDate::gradeFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, notice);
    QFETCH(QStringList, combo);
    QFETCH(int, dates);
    // Answers whatever target is asked for, so the rows do not depend on the grade's path.
    portal_->setFallback([body](const TestPortal::Request &) {
        return TestPortal::ok(body, "text/html; charset=utf-8");
    });
    chooseGrade(0);
    QCOMPARE(prompts_.notices, notice.isEmpty() ? QStringList() : QStringList{notice});
    QCOMPARE(comboTexts(*window_), combo);
    QCOMPARE(window_->list_date.size(), dates);
}

void TestGradeDate::failedRequestKeepsPreviousDates()
{
    portal_->setAnswer(datePageTarget("clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/y"),
                       TestPortal::ok(page({{"a", "2020-03-02"}}), "text/html"));
    TestPortal::Answer slow = TestPortal::ok(page({{"b", "2020-03-09"}}), "text/html");
    slow.delayMs = 2000; // beyond the time-out
    portal_->setAnswer(datePageTarget("clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/er"), slow);
    chooseGrade(0);
    // Text and index are planted by hand, so that finding them reset below shows the grade click
    // did it although its request failed.
    window_->downEdit->setPlainText(QStringLiteral("1:数学-x\n"));
    window_->combox_index = 1;
    chooseGrade(1);
    QCOMPARE(prompts_.notices, QStringList{QStringLiteral("链接错误")});
    // The grade changes even though the request failed, while the combo and list_date keep the
    // earlier grade's day "a".
    QCOMPARE(window_->grade_id, 1);
    QCOMPARE(window_->combox_index, 0);
    QVERIFY(window_->downEdit->toPlainText().isEmpty());
    QCOMPARE(comboTexts(*window_),
             QStringList({QStringLiteral("请选择"), QStringLiteral("2020-03-02 星期一")}));
    QCOMPARE(window_->list_date.size(), 1);
    QCOMPARE(window_->list_date.at(0).value, QStringLiteral("a"));
}

void TestGradeDate::placeholderSendsNothing()
{
    gradeWithDay(0, {{QStringLiteral("数学"), QStringLiteral("（人教版）加法")}});
    // Counted after the setup, which has already sent its own requests.
    const int before = portal_->requests().size();
    const QString list = window_->downEdit->toPlainText();
    chooseDate(0);
    QCOMPARE(window_->combox_index, 0);
    QCOMPARE(portal_->requests().size(), before);
    QCOMPARE(window_->downEdit->toPlainText(), list);
    QCOMPARE(window_->dict_id.size(), 1);
}

void TestGradeDate::sameDateTwice()
{
    gradeWithDay(0, {{QStringLiteral("数学"), QStringLiteral("（人教版）加法")}});
    // Emptied first, so the text found below can only come from the second choice.
    window_->downEdit->clear();
    chooseDate(1);
    // One request from gradeWithDay() and one from the repeated choice: the day is fetched again,
    // not taken from memory.
    QCOMPARE(portal_->count(lessonPath), 2);
    QCOMPARE(window_->downEdit->toPlainText(), QStringLiteral("1:数学-（人教版）加法\n"));
}

// Only school subjects are numbered; every listed lesson is indexed once,
// also three under one key.
void TestGradeDate::lessonListAndIndex()
{
    // The ids run from 100 to 105. Music (100) and sport (102) are neither numbered nor indexed,
    // which leaves 101, 103, 104 and 105. The "?*" in the first mathematics title must be gone
    // from both the list and the label.
    gradeWithDay(6, {{QStringLiteral("音乐"), QStringLiteral("欣赏")},
                     {QStringLiteral("数学"), QStringLiteral("（人教版）相交线?*")},
                     {QStringLiteral("体育与健康"), QStringLiteral("跳绳")},
                     {QStringLiteral("数学"), QStringLiteral("（人教版）平行线")},
                     {QStringLiteral("语文"), QStringLiteral("（部编版）古诗")},
                     {QStringLiteral("数学"), QStringLiteral("（人教版）命题")}});
    QCOMPARE(window_->downEdit->toPlainText(),
             QStringLiteral("1:数学-（人教版）相交线\n2:数学-（人教版）平行线\n"
                            "3:语文-（部编版）古诗\n4:数学-（人教版）命题\n"));
    // The key joins subject and edition for 人教版, but is the bare subject for the 部编版 lesson.
    // Entries sharing a key stay separate and keep the list's order.
    QCOMPARE(keysOf(window_->dict_id),
             QStringList({QStringLiteral("数学人教=101"), QStringLiteral("数学人教=103"),
                          QStringLiteral("语文=104"), QStringLiteral("数学人教=105")}));
    QCOMPARE(window_->dict_id.at(0).label,
             QStringLiteral("2020-03-02-七年级-数学-（人教版）相交线-李老师101"));
}

void TestGradeDate::dayDecidesBoxes_data()
{
    QTest::addColumn<int>("gradeId");
    QTest::addColumn<QStringList>("lessons"); // title, aspect, title, aspect, ...
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("only 数学人教")
        << 6 << QStringList{"数学", "（人教版）相交线"} << QStringList{"cb_sx", "cb_sx_rj"};
    // The edition has no enabled box here, yet the subject's own box stays usable.
    QTest::newRow("数学苏教 keeps the subject only")
        << 6 << QStringList{"数学", "（苏教版）分数"} << QStringList{"cb_sx"};
    QTest::newRow("道德 keeps 道法/思政")
        << 9 << QStringList{"思想政治", "（人教版）第一课"} << QStringList{"cb_df"};
    // The day's lessons decide, not the grade: an edition box is enabled as soon as a lesson needs
    // it.
    QTest::newRow("a box the grade does not offer")
        << 0 << QStringList{"英语", "（外研版）Module 1", "语文", "古诗"}
        << QStringList{"cb_en", "cb_en_wy", "cb_yw"};
    QTest::newRow("no school subject")
        << 0 << QStringList{"音乐", "欣赏", "班会", "安全"} << QStringList();
}

void TestGradeDate::dayDecidesBoxes()
{
    QFETCH(int, gradeId);
    QFETCH(QStringList, lessons);
    QFETCH(QStringList, enabled);
    QList<QPair<QString, QString>> pairs;
    // Takes title and aspect two at a time; the bound drops a last title that has no aspect.
    for (int i = 0; i + 1 < lessons.size(); i += 2)
        pairs.append({lessons.at(i), lessons.at(i + 1)});
    gradeWithDay(gradeId, pairs);
    enabled.sort();
    QCOMPARE(enabledBoxes(*window_), enabled);
    // Enabling a box must not tick it.
    for (const QCheckBox *box : window_->gbox_xk->findChildren<QCheckBox *>())
        QCOMPARE(box->checkState(), Qt::Unchecked);
}

void TestGradeDate::tickedBoxWithoutLessonIsUnticked()
{
    // gradeWithDay() does not fit here, because the box has to be ticked between choosing the
    // grade and choosing the day.
    portal_->setFallback(
        [](const TestPortal::Request &request) -> std::optional<TestPortal::Answer> {
            if (request.path == lessonPath)
                return TestPortal::ok(
                    day("2020-03-02", {{QStringLiteral("数学"), QStringLiteral("（人教版）加法")}}),
                    "application/json");
            return TestPortal::ok(page({{"a", "2020-03-02"}}), "text/html");
        });
    chooseGrade(0);
    // Ticking one edition leaves its subject box partially checked and puts the edition box in
    // list_yx.
    window_->cb_sx_bsd->click();
    QCOMPARE(window_->cb_sx->checkState(), Qt::PartiallyChecked);
    QCOMPARE(window_->list_yx, QList<QCheckBox *>{window_->cb_sx_bsd});
    chooseDate(1);
    // The day has only a 人教版 lesson, so the ticked edition box is disabled. Everything that
    // followed from the tick has to be undone with it: the subject's state, list_yx, the count in
    // dict_js and the summary text.
    QVERIFY(!window_->cb_sx_bsd->isEnabled());
    QCOMPARE(window_->cb_sx_bsd->checkState(), Qt::Unchecked);
    QCOMPARE(window_->cb_sx->checkState(), Qt::Unchecked);
    // A box left tristate would offer the partial state to the user's next clicks.
    QVERIFY(!window_->cb_sx->isTristate());
    QVERIFY(window_->list_yx.isEmpty());
    QCOMPARE(window_->dict_js.value(QStringLiteral("数学")), 0);
    QCOMPARE(window_->textEdit->toPlainText(), QStringLiteral("已选【0】门课"));
}

void TestGradeDate::dateFailuresKeepState_data()
{
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("requested");
    QTest::newRow("html error page") << QByteArray("<option value=\"d\">2020-03-03</option>")
                                     << QByteArray("<html>502 Bad Gateway</html>") << true;
    QTest::newRow("no data") << QByteArray("<option value=\"d\">2020-03-03</option>")
                             << QByteArray("{\"date\":\"2020-03-03\"}") << true;
    QTest::newRow("no date") << QByteArray("<option value=\"d\">2020-03-03</option>")
                             << QByteArray("{\"data\":[]}") << true;
    // The day's only lesson is unreadable, and the whole day fails. Beside a readable lesson, a
    // bad title only costs that lesson; see malformedLessonsLeftOut_data().
    QTest::newRow("lesson of the wrong shape")
        << QByteArray("<option value=\"d\">2020-03-03</option>")
        << QByteArray("{\"date\":\"2020-03-03\",\"data\":[{\"data\":[{\"title\":5}]}]}") << true;
    // Without a value there is nothing to ask for, so the failure is reported without a request.
    QTest::newRow("option without value")
        << QByteArray("<option>2020-03-03</option>") << QByteArray() << false;
}

// A day that cannot be read leaves the list, the index and the boxes as they were.
void TestGradeDate::dateFailuresKeepState()
{
    QFETCH(QByteArray, option);
    QFETCH(QByteArray, answer);
    QFETCH(bool, requested);
    portal_->setFallback(
        [&](const TestPortal::Request &request) -> std::optional<TestPortal::Answer> {
            // Compares the whole target, query included, and must come before the path check
            // below, which would match the good day too.
            if (request.target == lessonPath + "?p=good")
                return TestPortal::ok(
                    day("2020-03-02", {{QStringLiteral("数学"), QStringLiteral("（人教版）加法")}}),
                    "application/json");
            if (request.path == lessonPath)
                return TestPortal::ok(answer, "application/json");
            return TestPortal::ok("<select><option value=\"good\">2020-03-02</option>" + option +
                                      "</select>",
                                  "text/html");
        });
    chooseGrade(0);
    chooseDate(1);
    const QString list = window_->downEdit->toPlainText();
    const QStringList enabled = enabledBoxes(*window_);
    const int before = portal_->count(lessonPath);
    chooseDate(2);
    // Exactly one notice, so the good day chosen first raised none.
    QCOMPARE(prompts_.notices, QStringList{QStringLiteral("获取失败~请重试")});
    QCOMPARE(portal_->count(lessonPath), before + (requested ? 1 : 0));
    // The index moves to the failed day, although the list and the boxes still show day 1.
    QCOMPARE(window_->combox_index, 2);
    QCOMPARE(window_->downEdit->toPlainText(), list);
    QCOMPARE(window_->dict_id.size(), 1);
    QCOMPARE(enabledBoxes(*window_), enabled);
}

void TestGradeDate::malformedLessonsLeftOut_data()
{
    QTest::addColumn<QByteArray>("groups"); // the day's `data` array
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<int>("lines"); // console lines
    const QByteArray math =
        R"({"title":"数学","aspect":"（人教版）加法","author":"李","contentId":"1"})";
    const QByteArray chinese = R"({"title":"语文","aspect":"古诗","author":"李","contentId":"2"})";
    // An unreadable lesson that is no school subject gets a console line but no note in the list.
    QTest::newRow("class meeting with a null aspect")
        << R"([{"data":[)" + math +
               R"(,{"title":"班会","aspect":null,"author":"李","contentId":"9"},)" + chinese + "]}]"
        << QStringLiteral("1:数学-（人教版）加法\n2:语文-古诗\n")
        << QStringList{"cb_sx", "cb_sx_rj", "cb_yw"} << 1;
    // A school subject's lesson that is left out is also counted in a note at the end of the list.
    QTest::newRow("subject lesson without contentId")
        << R"([{"data":[)" + math + R"(,{"title":"英语","aspect":"（外研版）M1","author":"李"}]}])"
        << QStringLiteral("1:数学-（人教版）加法\n（另有1项课程数据有误，未列出）\n")
        << QStringList{"cb_sx", "cb_sx_rj"} << 1;
    // A group whose "data" is no array counts as one item, and so does a lesson whose title cannot
    // be read: two in the note, two console lines. Numbering still starts at 1 with the first
    // readable lesson.
    QTest::newRow("unreadable group and title")
        << R"([{"data":{}},{"data":[{"title":7},)" + chinese + "]}]"
        << QStringLiteral("1:语文-古诗\n（另有2项课程数据有误，未列出）\n") << QStringList{"cb_yw"}
        << 2;
}

// Lessons that cannot be read are left out with a console line each; the
// rest of the day is listed, indexed and keeps its boxes.
void TestGradeDate::malformedLessonsLeftOut()
{
    QFETCH(QByteArray, groups);
    QFETCH(QString, list);
    QFETCH(QStringList, enabled);
    QFETCH(int, lines);
    const QByteArray data = R"({"date":"2020-03-02","data":)" + groups + "}";
    portal_->setFallback([data](const TestPortal::Request &request) {
        if (request.path == lessonPath)
            return TestPortal::ok(data, "application/json");
        return TestPortal::ok(page({{"d1", "2020-03-02"}}), "text/html");
    });
    // Has to exist before the day is chosen, or its console lines would be missed.
    ConsoleCapture console;
    chooseGrade(6);
    chooseDate(1);
    QVERIFY(prompts_.notices.isEmpty());
    QCOMPARE(window_->downEdit->toPlainText(), list);
    // Each numbered line holds one colon and the closing note none, so the colons count the listed
    // lessons.
    QCOMPARE(window_->dict_id.size(), list.count(QLatin1Char(':')));
    enabled.sort();
    QCOMPARE(enabledBoxes(*window_), enabled);
    QCOMPARE(console.lines.size(), lines);
    for (const QString &line : console.lines)
        QVERIFY2(line.startsWith(QStringLiteral("课程数据有误，未列出：第")), qPrintable(line));
}

void TestGradeDate::gradeClickAfterDate()
{
    // The setup answers any grade with the same page, so the click on grade 2 below succeeds.
    gradeWithDay(0, {{QStringLiteral("数学"), QStringLiteral("（人教版）加法")}});
    chooseGrade(2);
    QVERIFY(window_->downEdit->toPlainText().isEmpty());
    QCOMPARE(window_->combox_index, 0);
    QCOMPARE(window_->combox_date->currentIndex(), 0);
    // Unlike the list, the index is not emptied by a grade click; it keeps the earlier day's
    // lesson.
    QCOMPARE(window_->dict_id.size(), 1);
}

void TestGradeDate::gradeWithDay(int gradeId, const QList<QPair<QString, QString>> &lessons)
{
    const QByteArray data = day(QStringLiteral("2020-03-02"), lessons);
    // Captures the data by copy, because the portal keeps this function after the helper returns
    // and calls it for later requests, as in sameDateTwice().
    portal_->setFallback([data](const TestPortal::Request &request) {
        if (request.path == lessonPath)
            return TestPortal::ok(data, "application/json; charset=utf-8");
        return TestPortal::ok(page({{"d1", "2020-03-02"}}), "text/html; charset=utf-8");
    });
    chooseGrade(gradeId);
    chooseDate(1);
    // A failure here returns only from this helper; the calling test still goes on.
    QVERIFY(prompts_.notices.isEmpty());
}

// Supplies main() with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestGradeDate)
#include "tst_gradedate.moc"
