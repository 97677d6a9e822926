/*
 * Pins the exact text that comes out when lessons are filtered by subject, cleaned, labelled and
 * given subject keys. The single rules come first, as tables of inputs and expected results fed to
 * free functions. A whole day then goes through listedLessons, where the same rules work together,
 * and the day's index is checked to keep what they produced. The window's own operations are held
 * to the same texts as the functions. The slots share no state, so each can run alone.
 */
#include "catalogue/daylisting.h"
#include "catalogue/lessonnaming.h"
#include "catalogue/listedlessons.h"
#include "catalogue/subjectkeys.h"
#include "window/mywindow.h"

#include <QApplication>
#include <QtTest>

// The lesson naming rules: subject filter, aspect cleaning, lesson label,
// subject keys and the ticked-box text, as functions and on the window.
class TestNaming : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name and pairs each with the _data slot of the same name,
    // running it once per row of that table. A renamed slot must take its partner along, and the
    // column names and types given to addColumn must match the QFETCH lines.
    void subjectFilter_data();
    void subjectFilter();
    void aspectCleaning_data();
    void aspectCleaning();
    void label_data();
    void label();
    void subjectKeys_data();
    void subjectKeys();
    void tickedBoxText_data();
    void tickedBoxText();
    void listedLessonsOfADay();
    void windowOperations();
};

// The filter looks only at the first two characters of a title and asks whether they occur, side
// by side and in that order, in one run of subject names.
void TestNaming::subjectFilter_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("passes");
    // Whatever follows the second character is ignored: 数学（人教版） is judged by 数学, and 道德与法治 by 道德.
    for (const QString &title :
         {QStringLiteral("数学"), QStringLiteral("数学（人教版）"), QStringLiteral("道德与法治"),
          QStringLiteral("英语"), QStringLiteral("科学"), QStringLiteral("思想政治"),
          QStringLiteral("外语")})
        QTest::newRow(qUtf8Printable(title)) << title << true;
    // The last two rows hold the right characters in the wrong form: 学数 is reversed, and the first
    // two characters of 数 学 are 数 and a space.
    for (const QString &title :
         {QStringLiteral("音乐"), QStringLiteral("体育与健康"), QStringLiteral("班会"),
          QStringLiteral("信息技术"), QStringLiteral("学数"), QStringLiteral("数 学")})
        QTest::newRow(qUtf8Printable(title)) << title << false;
    // The test is on the 24-character text, not on the twelve names.
    for (const QString &title :
         {QStringLiteral("文数"), QStringLiteral("学英"), QStringLiteral("语外"),
          QStringLiteral("语物"), QStringLiteral("理化"), QStringLiteral("学生"),
          QStringLiteral("物地"), QStringLiteral("理历"), QStringLiteral("史思"),
          QStringLiteral("想道"), QStringLiteral("德科")})
        QTest::newRow(qUtf8Printable(QStringLiteral("straddles ") + title)) << title << true;
    // A title shorter than two characters is looked up as it is, so a single character passes if
    // it occurs anywhere in the text.
    QTest::newRow("one character in the text") << QStringLiteral("学") << true;
    QTest::newRow("one character not in it") << QStringLiteral("音") << false;
    // An empty string is contained in every text, so a lesson without a title is kept, not
    // dropped.
    QTest::newRow("empty title") << QString() << true;
    // Characters are code points: 科 and a character outside the BMP are two.
    QTest::newRow("non-BMP second character")
        << QStringLiteral("科") + QString::fromUcs4(U"\U00020000") << false;
    // QString stores this character as two UTF-16 units, yet it counts as one character, and the
    // text does not hold it.
    QTest::newRow("non-BMP alone") << QString::fromUcs4(U"\U00020000") << false;
}

void TestNaming::subjectFilter()
{
    QFETCH(QString, title);
    QFETCH(bool, passes);
    QCOMPARE(subSubject(title), passes);
}

// Cleaning removes ?, *, tab, line feed and carriage return wherever they stand and puts nothing
// in their place, so the text on both sides closes up.
void TestNaming::aspectCleaning_data()
{
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("the five characters")
        << QStringLiteral("第1课?*\t\n\r") << QStringLiteral("第1课");
    QTest::newRow("everywhere, repeated")
        << QStringLiteral("?第*1\t\t课\r\n??") << QStringLiteral("第1课");
    // Only the ASCII forms go. Slashes, colons, quotes, the vertical tab and the form feed come
    // through, so cleaned text can still hold them.
    QTest::newRow("full-width ？ and ＊, spaces and others stay")
        << QStringLiteral("第1课？ ＊ /\\:\"<>|\v\f") << QStringLiteral("第1课？ ＊ /\\:\"<>|\v\f");
    QTest::newRow("empty") << QString() << QString();
}

void TestNaming::aspectCleaning()
{
    QFETCH(QString, aspect);
    QFETCH(QString, cleaned);
    QCOMPARE(cleanAspect(aspect), cleaned);
}

void TestNaming::label_data()
{
    // Each row needs all six fields in this order, because label() passes them on by position.
    QTest::addColumn<QStringList>(
        "fields"); // date, grade, title, cleaned aspect, author, contentId
    QTest::addColumn<QString>("label");
    QTest::newRow("example")
        << QStringList{QStringLiteral("2020-03-02"), QStringLiteral("七年级"),
                       QStringLiteral("数学"),       QStringLiteral("（人教版）相交线"),
                       QStringLiteral("主讲教师"),   QStringLiteral("123")}
        << QStringLiteral("2020-03-02-七年级-数学-（人教版）相交线-主讲教师123");
    // An empty field keeps its separators, which gives the two dashes before 李老师. The id follows
    // the author with no dash between them.
    QTest::newRow("empty aspect") << QStringList{QStringLiteral("2020-03-02"),
                                                 QStringLiteral("一年级"),
                                                 QStringLiteral("语文"),
                                                 QString(),
                                                 QStringLiteral("李老师"),
                                                 QStringLiteral("9")}
                                  << QStringLiteral("2020-03-02-一年级-语文--李老师9");
    QTest::newRow("empty author: id right after the last -")
        << QStringList{QStringLiteral("d"), QStringLiteral("g"), QStringLiteral("t"),
                       QStringLiteral("a"), QString(),           QStringLiteral("55")}
        << QStringLiteral("d-g-t-a-55");
    // The label is a record line: a line break in a title must not start a
    // line that ends in another lesson's id.
    QTest::newRow("line breaks and control characters dropped")
        << QStringList{QStringLiteral("2020-03-02"),
                       QStringLiteral("七年级"),
                       QStringLiteral("数学 V0000002\r\nx\u2029"),
                       QStringLiteral("a") + QChar(0) + QStringLiteral("b\x7f"),
                       QStringLiteral("张\x1b老师\u0085"),
                       QStringLiteral("V0000009")}
        << QStringLiteral("2020-03-02-七年级-数学 V0000002x-ab-张老师V0000009");
}

void TestNaming::label()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, label);
    QCOMPARE(lessonLabel(fields.at(0), fields.at(1), fields.at(2), fields.at(3), fields.at(4),
                         fields.at(5)),
             label);
}

// With text of the form subject（edition版）, the key is subject plus edition and the base is the
// subject, both parts needing at least one character. 道德, 思想, 语文 and 化学 give keys without an
// edition, and some names are replaced by others. Without that form, the first two characters are
// the subject and the edition is a default: 沪粤 for 物理, otherwise 人教.
void TestNaming::subjectKeys_data()
{
    QTest::addColumn<QString>("subjectTitle");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("base");
    auto row = [](const char *name, const QString &title, const QString &key, const QString &base) {
        QTest::newRow(name) << title << key << base;
    };
    // Title and aspect that name an edition.
    row("edition", QStringLiteral("数学（人教版）相交线"), QStringLiteral("数学人教"),
        QStringLiteral("数学"));
    row("edition without 版 in the key", QStringLiteral("数学（北师大版）分数"),
        QStringLiteral("数学北师大"), QStringLiteral("数学"));
    // The whole subject part shrinks to 道德, in the base as well as in the key, and the edition is
    // dropped.
    row("道德 anywhere", QStringLiteral("道德与法治（部编版）第一课"), QStringLiteral("道德"),
        QStringLiteral("道德"));
    row("思想 anywhere", QStringLiteral("思想政治（人教版）第一课"), QStringLiteral("道德"),
        QStringLiteral("道德"));
    row("道德 inside", QStringLiteral("小学道德（人教版）"), QStringLiteral("道德"),
        QStringLiteral("道德"));
    row("外语 becomes 英语", QStringLiteral("外语（人教版）Unit 1"), QStringLiteral("英语人教"),
        QStringLiteral("英语"));
    // The 外语 rule is applied first and ends the matter: the edition stays 部编 here, while 历史 below
    // has it replaced by 人教.
    row("外语 before 部编", QStringLiteral("外语（部编版）Unit 1"), QStringLiteral("英语部编"),
        QStringLiteral("英语"));
    row("英语 keeps its edition", QStringLiteral("英语（外研版）Module 2"),
        QStringLiteral("英语外研"), QStringLiteral("英语"));
    row("部编 becomes 人教", QStringLiteral("历史（部编版）第一课"), QStringLiteral("历史人教"),
        QStringLiteral("历史"));
    row("翼少 becomes 冀少", QStringLiteral("生物（翼少版）细胞"), QStringLiteral("生物冀少"),
        QStringLiteral("生物"));
    row("冀少 as it is", QStringLiteral("生物（冀少版）细胞"), QStringLiteral("生物冀少"),
        QStringLiteral("生物"));
    row("long edition", QStringLiteral("地理（商务星球版）地图"), QStringLiteral("地理商务星球"),
        QStringLiteral("地理"));
    // 语文 leaves out its edition, so the replacement of 部编 by 人教 never shows in its key.
    row("语文 before the edition rows", QStringLiteral("语文（部编版）古诗"),
        QStringLiteral("语文"), QStringLiteral("语文"));
    row("化学 alone", QStringLiteral("化学（人教版）"), QStringLiteral("化学"),
        QStringLiteral("化学"));
    row("other edition", QStringLiteral("数学（苏教版）"), QStringLiteral("数学苏教"),
        QStringLiteral("数学"));
    // The subject part runs up to the （ that opens the edition, so an earlier （ stays in both key
    // and base.
    row("leading （ in the subject part", QStringLiteral("（数学（人教版）"),
        QStringLiteral("（数学人教"), QStringLiteral("（数学"));
    // The edition ends at the first 版） that leaves it at least one character. In 人教版版） that is the
    // second 版, so the edition is 人教版 and the later x版） plays no part.
    row("first 版） after one character", QStringLiteral("数学（人教版版）x版）"),
        QStringLiteral("数学人教版"), QStringLiteral("数学"));
    // The 版） right after （ would leave the edition empty, so the search goes on to the next one
    // and the edition becomes 版）.
    row("edition part holding ）", QStringLiteral("数学（版）版）"), QStringLiteral("数学版）"),
        QStringLiteral("数学"));
    row("no trimming", QStringLiteral("数学 （人教版）"), QStringLiteral("数学 人教"),
        QStringLiteral("数学 "));
    // A carriage return may stand in the subject part and is kept in key and base; a line feed,
    // tested further down, prevents the match.
    row("carriage return is any character", QStringLiteral("生物\r（翼少版）"),
        QStringLiteral("生物\r冀少"), QStringLiteral("生物\r"));
    row("non-BMP subject part", QString::fromUcs4(U"\U00020000（人教版）"),
        QString::fromUcs4(U"\U00020000人教"), QString::fromUcs4(U"\U00020000"));
    // No match: the first two characters decide.
    row("plain 数学", QStringLiteral("数学相交线"), QStringLiteral("数学人教"),
        QStringLiteral("数学"));
    row("plain 英语", QStringLiteral("英语Unit 1"), QStringLiteral("英语人教"),
        QStringLiteral("英语"));
    row("plain 外语", QStringLiteral("外语Unit 1"), QStringLiteral("英语人教"),
        QStringLiteral("英语"));
    row("plain 物理", QStringLiteral("物理实验"), QStringLiteral("物理沪粤"),
        QStringLiteral("物理"));
    row("plain 思想", QStringLiteral("思想品德"), QStringLiteral("道德"), QStringLiteral("道德"));
    row("plain 道德", QStringLiteral("道德与法治"), QStringLiteral("道德"), QStringLiteral("道德"));
    row("plain 语文", QStringLiteral("语文古诗"), QStringLiteral("语文"), QStringLiteral("语文"));
    row("plain 化学", QStringLiteral("化学实验"), QStringLiteral("化学"), QStringLiteral("化学"));
    // Nothing stands between （ and 版, so the form does not match and 物理 takes its default 沪粤.
    row("empty edition part", QStringLiteral("物理（版）实验"), QStringLiteral("物理沪粤"),
        QStringLiteral("物理"));
    // The subject part would be empty, so this falls back to the first two characters, （人,
    // followed by the default 人教.
    row("（ at the first character", QStringLiteral("（人教版）"), QStringLiteral("（人人教"),
        QStringLiteral("（人"));
    // The line feed breaks the match, so the 翼少 in the text is never read and 生物 gets the default
    // edition.
    row("line feed before （", QStringLiteral("生物\n（翼少版）细胞"), QStringLiteral("生物人教"),
        QStringLiteral("生物"));
    row("line feed in the edition", QStringLiteral("地理（人\n教版）"), QStringLiteral("地理人教"),
        QStringLiteral("地理"));
    row("one character", QStringLiteral("学"), QStringLiteral("学人教"), QStringLiteral("学"));
    // The default edition is added even to nothing: the key is 人教 while the base stays empty.
    row("empty", QString(), QStringLiteral("人教"), QString());
    // The first two characters are three UTF-16 units here; cutting by units would lose 数.
    row("non-BMP counts as one", QString::fromUcs4(U"\U00020000数学"),
        QString::fromUcs4(U"\U00020000数人教"), QString::fromUcs4(U"\U00020000数"));
}

void TestNaming::subjectKeys()
{
    QFETCH(QString, subjectTitle);
    QFETCH(QString, key);
    QFETCH(QString, base);
    const SubjectKeys keys = subjectNameFormat(subjectTitle);
    QCOMPARE(keys.key, key);
    QCOMPARE(keys.base, base);
}

// Each box name stands for one subject key, and the keys are joined without a separator in the
// order the boxes were ticked, not in a fixed order.
void TestNaming::tickedBoxText_data()
{
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("text");
    QTest::newRow("数学人教 first")
        << QStringList{QStringLiteral("cb_sx_rj"), QStringLiteral("cb_en_wy")}
        << QStringLiteral("数学人教英语外研");
    QTest::newRow("英语外研 first")
        << QStringList{QStringLiteral("cb_en_wy"), QStringLiteral("cb_sx_rj")}
        << QStringLiteral("英语外研数学人教");
    QTest::newRow("nothing ticked") << QStringList() << QString();
    QTest::newRow("stand-alone boxes")
        << QStringList{QStringLiteral("cb_df"), QStringLiteral("cb_yw"),
                       QStringLiteral("cb_dl_swxq")}
        << QStringLiteral("道德语文地理商务星球");
}

void TestNaming::tickedBoxText()
{
    QFETCH(QStringList, boxes);
    QFETCH(QString, text);
    QCOMPARE(subjectKeysText(boxes), text);

    // The same names are now tried on real check boxes. They are put into list_yx directly,
    // without clicks, so only the reading of that list is tested, not how ticking fills it.
    MyWindow window;
    for (const QString &name : boxes) {
        QCheckBox *box = window.findChild<QCheckBox *>(name);
        // findChild gives null for a name the window does not have. QVERIFY then leaves the test
        // before a null pointer reaches the list.
        QVERIFY(box);
        window.list_yx << box;
    }
    QCOMPARE(window.subject_to_str(), text);
}

void TestNaming::listedLessonsOfADay()
{
    // Three lessons go in and two should come out, since 班会 is not among the filter's subjects.
    // The ? and the tab show where cleaned and uncleaned text are used.
    const LessonDay day{QStringLiteral("2020-03-02"),
                        {{QStringLiteral("班会"), QStringLiteral("安全"), QStringLiteral("王老师"),
                          QStringLiteral("1")},
                         {QStringLiteral("数学"), QStringLiteral("（人教版）相交线?"),
                          QStringLiteral("主讲教师"), QStringLiteral("123")},
                         {QStringLiteral("外语"), QStringLiteral("（外研版）Module\t2"),
                          QStringLiteral("李"), QStringLiteral("456")}}};
    const QList<ListedLesson> listed = listedLessons(day, QStringLiteral("七年级"));
    // A wrong count ends the test here, before at(0) and at(1) below could reach past the end of
    // the list.
    QCOMPARE(listed.size(), 2);
    const ListedLesson &math = listed.at(0);
    QCOMPARE(math.title, QStringLiteral("数学"));
    QCOMPARE(math.aspect, QStringLiteral("（人教版）相交线"));
    QCOMPARE(math.author, QStringLiteral("主讲教师"));
    QCOMPARE(math.contentId, QStringLiteral("123"));
    QCOMPARE(math.label, QStringLiteral("2020-03-02-七年级-数学-（人教版）相交线-主讲教师123"));
    QCOMPARE(math.keys.key, QStringLiteral("数学人教"));
    QCOMPARE(math.keys.base, QStringLiteral("数学"));
    const ListedLesson &english = listed.at(1);
    // The label keeps the portal's title 外语 although the key says 英语, and it uses the cleaned
    // aspect, so Module, tab, 2 becomes Module2.
    QCOMPARE(english.label, QStringLiteral("2020-03-02-七年级-外语-（外研版）Module2-李456"));
    QCOMPARE(english.keys.key, QStringLiteral("英语外研"));
    QCOMPARE(english.keys.base, QStringLiteral("英语"));

    // What each video will say of its lesson: the portal's texts uncleaned,
    // the subject and edition its key names, its place among the listed
    // lessons of its day; the day's index carries them to the download.
    const LessonFacts &facts = math.facts;
    QCOMPARE(facts.date, QStringLiteral("2020-03-02"));
    QCOMPARE(facts.grade, QStringLiteral("七年级"));
    QCOMPARE(facts.title, QStringLiteral("数学"));
    QCOMPARE(facts.aspect, QStringLiteral("（人教版）相交线?"));
    QCOMPARE(facts.author, QStringLiteral("主讲教师"));
    QCOMPARE(facts.contentId, QStringLiteral("123"));
    QCOMPARE(facts.subject, QStringLiteral("数学"));
    QCOMPARE(facts.edition, QStringLiteral("人教"));
    // Places start at 1 and count listed lessons only: 数学 is second in the day but first here, and
    // dayLessons is 2, not 3.
    QCOMPARE(facts.position, 1);
    QCOMPARE(facts.dayLessons, 2);
    QCOMPARE(english.facts.aspect, QStringLiteral("（外研版）Module\t2"));
    QCOMPARE(english.facts.subject, QStringLiteral("英语"));
    QCOMPARE(english.facts.edition, QStringLiteral("外研"));
    QCOMPARE(english.facts.position, 2);
    // The index keeps the order of the list, so entry 1 is the 外语 lesson with its facts unchanged.
    const LessonIndex index = dayListing(listed, 0).index;
    QCOMPARE(index.size(), 2);
    QCOMPARE(index.at(1).facts.contentId, QStringLiteral("456"));
    QCOMPARE(index.at(1).facts.position, 2);
    // A subject without editions names none.
    const LessonDay chinese{QStringLiteral("2020-03-03"),
                            {{QStringLiteral("语文"), QStringLiteral("（部编版）古诗"),
                              QStringLiteral("张"), QStringLiteral("7")}}};
    // The aspect does name 部编, but the key of 语文 is the bare subject, and the edition in the facts
    // follows the key.
    QCOMPARE(listedLessons(chinese, QStringLiteral("高一")).at(0).facts.edition, QString());
}

void TestNaming::windowOperations()
{
    QVERIFY(MyWindow::sub_subject(QStringLiteral("文数")));
    QVERIFY(!MyWindow::sub_subject(QStringLiteral("音乐")));
    // The window returns a plain pair, the key first and the base second, where the function
    // returns named fields.
    QCOMPARE(MyWindow::subject_name_format(QStringLiteral("历史（部编版）第一课")),
             qMakePair(QStringLiteral("历史人教"), QStringLiteral("历史")));
    const QMap<QByteArray, QByteArray> expected = {
        {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
                       "like Gecko) Chrome/72.0.3626.81 Safari/537.36"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/"
                   "apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.9"}};
    // Comparing whole maps also catches an added or missing header, not just a changed value.
    QCOMPARE(MyWindow::header, expected);
}

// The application object is created before the first slot runs. With Qt Widgets it is a
// QApplication, which must exist before a MyWindow is built.
QTEST_MAIN(TestNaming)
#include "tst_naming.moc"
