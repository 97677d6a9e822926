/*
 * Holds tables of sample answers, Chinese text in several encodings, date pages, lesson lists and
 * play addresses in JSON, against what the readers must make of them. A method ending in _data
 * fills the table, and QtTest hands its rows one by one to the method named without that ending,
 * so column names and types must agree between the two. A failed read is an empty optional, which
 * the tables write as a null QString, as -1 or as the text "<not read>", to keep it apart from a
 * read that found nothing. No portal or window is involved.
 */
#include "catalogue/answertext.h"
#include "catalogue/datepage.h"
#include "catalogue/lessondata.h"
#include "catalogue/playanswer.h"
#include "tests/support/peakmemory.h"
#include "tests/support/scripted.h"

#include <QElapsedTimer>
#include <QtTest>

// The readers of the portal's answers, fed with text directly.
class TestAnswers : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in the order declared. A slot ending in _data is not a test of its
    // own but is called before its partner.
    void answerText_data();
    void answerText();
    void datePage_data();
    void datePage();
    void hostileDatePages_data();
    void hostileDatePages();
    void lessonData_data();
    void lessonData();
    void lessonDataMembers();
    void playUrl_data();
    void playUrl();
};

// moc cannot read raw strings inside macros such as QStringLiteral.
static QString utf8(const char *text)
{
    // Works because narrow literals, raw ones included, hold UTF-8 here; a source saved in another
    // encoding would change the expected texts.
    return QString::fromUtf8(text);
}

// A row pairs a body with the Content-Type it came with, since the header alone decides how the
// bytes are read.
void TestAnswers::answerText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text"); // null: unreadable
    const QString chinese = QStringLiteral("二〇二〇年 数学");
    // The same text in GBK: seven Chinese characters of two bytes and a space of one, 15 bytes in
    // all.
    const QByteArray chineseGbk = QByteArray::fromHex("b6fea996b6fea996c4ea20cafdd1a7");
    QTest::newRow("GBK") << chineseGbk << QByteArray("text/html; charset=gbk") << chinese;
    // Byte for byte as both toolkits decode them: 镕 is in GBK but not in
    // GB2312, 0x80 is GBK's euro sign, a lead byte at the end is dropped.
    QTest::newRow("GBK-only character, labelled gb2312")
        << QByteArray::fromHex("d6ece946bbf920cafdd1a7") << QByteArray("text/html; charset=gb2312")
        << QStringLiteral("朱镕基 数学");
    QTest::newRow("GBK euro sign")
        << QByteArray::fromHex("cafd80d1a7") << QByteArray("text/html; charset=GBK")
        << QStringLiteral("数€学");
    QTest::newRow("GBK cut inside a character")
        << QByteArray::fromHex("cafdd1") << QByteArray("text/html; charset=GBK")
        << QStringLiteral("数");
    // The last four bytes are one character beyond 16 bits, U+20000. A QString holds it as two
    // units, which fromUcs4 makes from the single code point.
    QTest::newRow("GB18030 four bytes")
        << QByteArray::fromHex("b2e2cad495328236") << QByteArray("text/html; charset=GB18030")
        << QStringLiteral("测试") + QString::fromUcs4(U"\U00020000");
    QTest::newRow("Big5") << QByteArray::fromHex("bcc6bec7")
                          << QByteArray("text/html; charset=Big5") << QStringLiteral("數學");
    // The first three bytes make 数, and the two left of the next character become one U+FFFD each,
    // unlike the lone GBK lead byte above, which vanishes.
    QTest::newRow("UTF-8 cut inside a character")
        << QByteArray::fromHex("e695b0e5ad") << QByteArray("text/html; charset=utf-8")
        << QStringLiteral("数\uFFFD\uFFFD");
    // The literal is in two pieces because a hex escape takes in all hex digits that follow:
    // written together, bf and abc would be read as one number.
    QTest::newRow("UTF-8 byte order mark dropped")
        << QByteArray("\xef\xbb\xbf"
                      "abc")
        << QByteArray("text/html; charset=utf-8") << QStringLiteral("abc");
    QTest::newRow("UTF-8") << chinese.toUtf8() << QByteArray("text/html; charset=UTF-8") << chinese;
    QTest::newRow("none named: UTF-8")
        << chinese.toUtf8() << QByteArray("application/json") << chinese;
    QTest::newRow("no Content-Type: UTF-8") << chinese.toUtf8() << QByteArray() << chinese;
    // The parameter is found after another one, with a capital letter in its name and quotes
    // around its value.
    QTest::newRow("quoted, other parameters")
        << chineseGbk << QByteArray("text/html; format=x; Charset=\"GB2312\"") << chinese;
    // The body is not searched for a character set of its own.
    QTest::newRow("meta in body ignored")
        << QByteArray("<meta charset=\"gbk\">") + chinese.toUtf8() << QByteArray("text/html")
        << QStringLiteral("<meta charset=\"gbk\">") + chinese;
    // A character set that is named but not known fails the read. It does not fall back to UTF-8,
    // although this body would decode as such.
    QTest::newRow("unknown charset")
        << chinese.toUtf8() << QByteArray("text/html; charset=x-nonesuch") << QString();
}

void TestAnswers::answerText()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    // The leading colons reach the function under test; without them the name would mean this
    // slot, which hides it.
    const std::optional<QString> decoded = ::answerText(body, contentType);
    // The test is for null, not for empty: an empty text that is not null would stand for a
    // successful read.
    QCOMPARE(decoded.has_value(), !text.isNull());
    if (decoded)
        QCOMPARE(*decoded, text);
}

using Entries = QList<DateEntry>;

// "text|value" per entry; "text" alone for an option without a value.
static QStringList describe(const std::optional<Entries> &entries)
{
    // A page that was given up gets a text of its own, so it cannot be mistaken for a page without
    // options, which gives an empty list.
    if (!entries)
        return {QStringLiteral("<not read>")};
    QStringList described;
    for (const DateEntry &entry : *entries)
        described << (entry.hasValue ? entry.text + QLatin1Char('|') + entry.value : entry.text);
    return described;
}

void TestAnswers::datePage_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("select")
        << QStringLiteral("<html><body><select id=d>"
                          "<option value=\"/a/1.json\">2020-03-02</option>"
                          "<option value=\"/a/2.json\">2020-03-03</option>"
                          "<option value=\"/a/3.json\">2020-03-08</option></select></body></html>")
        << QStringList{QStringLiteral("2020-03-02|/a/1.json"),
                       QStringLiteral("2020-03-03|/a/2.json"),
                       QStringLiteral("2020-03-08|/a/3.json")};
    // Named, decimal and hexadecimal references are resolved in the value and in the text alike:
    // decimal 45 and hexadecimal 2D both give the hyphen, and 25968 gives 数.
    QTest::newRow("character references")
        << QStringLiteral(
               "<option value=\"p=1&amp;q=&#x4E2D;\">2020&#45;03&#x2D;02 &lt;&#25968;&gt;"
               "</option>")
        << QStringList{QStringLiteral("2020-03-02 <数>|p=1&q=中")};
    // An option counts outside a select too. The text of its inner tags is joined, and spaces and
    // line breaks around it are kept, so trimming is left to whoever uses the entry.
    QTest::newRow("anywhere, all text inside, document order")
        << QStringLiteral("<div><option value=1><b>2020</b>-<i>03-02</i></option></div>"
                          "<table><tr><td><select><option value=2>2020-03-03</select></td></tr>"
                          "</table><p><option value=3> 2020-03-04\n</option></p>")
        << QStringList{QStringLiteral("2020-03-02|1"), QStringLiteral("2020-03-03|2"),
                       QStringLiteral(" 2020-03-04\n|3")};
    // An option without an end tag ends where the next one starts. A missing value and an empty
    // one stay distinct: the second entry keeps its bar with nothing behind it.
    QTest::newRow("without value, empty value")
        << QStringLiteral("<select><option>2020-03-02<option value=\"\">2020-03-03</select>")
        << QStringList{QStringLiteral("2020-03-02"), QStringLiteral("2020-03-03|")};
    // Text that holds no option, be it an error page, JSON or nothing, is read successfully as an
    // empty list.
    QTest::newRow("error page")
        << QStringLiteral(
               "<html><head><title>502 Bad Gateway</title></head><body><h1>502</h1></body></html>")
        << QStringList();
    QTest::newRow("not HTML at all") << QStringLiteral("{\"data\":[]}") << QStringList();
    QTest::newRow("empty") << QString() << QStringList();
    // Written out, the page has maxTags - 3 div tags plus the option's start and end tags, maxTags
    // - 1 in all, and maxAttributes - 1 times a plus value, which is exactly maxAttributes.
    QTest::newRow("at the limits")
        << QStringLiteral("<div>").repeated(maxTags - 3) + QStringLiteral("<option ") +
               QStringLiteral("a=1 ").repeated(maxAttributes - 1) +
               QStringLiteral("value=v>2020-03-02</option>")
        << QStringList{QStringLiteral("2020-03-02|v")};
    // maxTags - 1 tags and the option's two make maxTags + 1. The whole page is then given up,
    // with no partial list.
    QTest::newRow("tags past the limit")
        << QStringLiteral("<b>").repeated(maxTags - 1) +
               QStringLiteral("<option value=v>2020-03-02</option>")
        << QStringList{QStringLiteral("<not read>")};
    // One attribute more than in the row at the limits: maxAttributes times a, and then value.
    QTest::newRow("attributes past the limit")
        << QStringLiteral("<option ") + QStringLiteral("a ").repeated(maxAttributes) +
               QStringLiteral("value=v>2020-03-02</option>")
        << QStringList{QStringLiteral("<not read>")};
    // What looks like markup in a script or inside a value counts as well;
    // text that cannot start a tag does not.
    QTest::newRow("only tags count")
        << QStringLiteral("<p title=\"<a <b <c\">1 < 2 <3 <= 4 <!-- x --> <?y?> </ >") +
               QStringLiteral("1<").repeated(2 * maxTags) +
               QStringLiteral("<option value=v>2020-03-02</option>")
        << QStringList{QStringLiteral("2020-03-02|v")};
}

void TestAnswers::datePage()
{
    QFETCH(QString, html);
    QFETCH(QStringList, entries);
    // Going through describe lets one comparison cover failure, order, texts and missing values,
    // and a mismatch is printed as readable strings.
    QCOMPARE(describe(readDatePage(html)), entries);
}

// Pages made to make an HTML parser slow or big: each is given up, or read,
// quickly and in little memory, whatever its size up to the portal's 4 MiB.
void TestAnswers::hostileDatePages_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("size");
    QTest::newRow("80 KB of nested divs") << QStringLiteral("<div>") << 80 * 1024;
    // The parentheses make this one number, 4194304; without them 4 and 20 would go into the row
    // as two separate values.
    QTest::newRow("4 MiB of nested divs") << QStringLiteral("<div>") << (4 << 20);
    QTest::newRow("4 MiB of unmatched end tags") << QStringLiteral("</p>") << (4 << 20);
    QTest::newRow("4 MiB of attributes") << QStringLiteral(" a") << (4 << 20);
    QTest::newRow("4 MiB of paragraphs") << QStringLiteral("<p>x") << (4 << 20);
    QTest::newRow("4 MiB of text and references")
        << QStringLiteral("2020-03-02 &amp;&#x4E2D; ") << (4 << 20);
}

void TestAnswers::hostileDatePages()
{
    QFETCH(QString, unit);
    QFETCH(int, size);
    // The good option stands first, and the last div is left open so that a unit such as " a"
    // lands inside a tag as an attribute. Size counts characters: 4194304 / 5 gives 838860 copies
    // of the div unit.
    const QString page = QStringLiteral("<html><body><option value=v>2020-03-02</option><div ") +
                         unit.repeated(size / unit.size());
    QElapsedTimer clock;
    clock.start();
    const std::optional<Entries> entries = readDatePage(page);
    // Generous for a loaded machine; unbounded parsing took minutes.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // The page itself takes about 8 MiB at two bytes a character, so the bound leaves room for the
    // text but not for a large tree built from it.
    QVERIFY2(peakMemoryMiB() < 200, qPrintable(QString::number(peakMemoryMiB())));
    // Both giving up and reading are accepted, but a page that is read must yield the option at
    // its start and nothing else.
    if (entries)
        QCOMPARE(describe(entries), QStringList{QStringLiteral("2020-03-02|v")});
}

void TestAnswers::lessonData_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("lessons");       // -1: failure
    QTest::addColumn<QStringList>("lines"); // one console line per lesson left out
    const QString lesson = utf8(R"({"title":"数学","aspect":"a","author":"b","contentId":"1"})");
    auto day = [](const QString &groups) {
        return utf8(R"({"date":"2020-03-02","data":[%1]})").arg(groups);
    };
    // A malformed group or lesson beside a readable lesson in a second group.
    auto beside = [&](const QString &group) {
        // The malformed group goes first, so the messages number it 1 and the reader has to carry
        // on past it to reach the good lesson.
        return day(group + utf8(R"(,{"data":[%1]})").arg(lesson));
    };
    const QString leftOut = utf8("课程数据有误，未列出：");
    // arg fills in the lesson wherever %1 stands, so the two groups hold 2 + 1 = 3 lessons.
    QTest::newRow("two groups") << day(utf8(R"({"data":[%1,%1]},{"data":[%1]})").arg(lesson)) << 3
                                << QStringList();
    QTest::newRow("empty group") << day(utf8(R"({"data":[]},{"data":[%1]})").arg(lesson)) << 1
                                 << QStringList();
    // A day without lessons is a successful read of 0 lessons. It is a failure only in the rows at
    // the end, where something was left out and no lesson remained.
    QTest::newRow("no groups") << day(QString()) << 0 << QStringList();
    QTest::newRow("other members ignored")
        << utf8(R"({"code":0,"date":"d","data":[{"name":"g","data":[)"
                R"({"title":"t","aspect":"a","author":"b","contentId":"1","x":[1]}]}]})")
        << 1 << QStringList();
    // From here to the row with a number as date the document as a whole is unusable: the read
    // fails without a console line, as there is no lesson to name.
    QTest::newRow("not JSON") << QStringLiteral("<html><body>500</body></html>") << -1
                              << QStringList();
    QTest::newRow("empty text") << QString() << -1 << QStringList();
    QTest::newRow("top level array") << QStringLiteral("[1,2]") << -1 << QStringList();
    // Member names are matched by exact case, so Data does not stand in for data.
    QTest::newRow("no data") << utf8(R"({"date":"2020-03-02","Data":[]})") << -1 << QStringList();
    QTest::newRow("data not an array") << utf8(R"({"date":"d","data":{}})") << -1 << QStringList();
    QTest::newRow("no date") << utf8(R"({"data":[]})") << -1 << QStringList();
    QTest::newRow("date a number") << utf8(R"({"date":20200302,"data":[]})") << -1 << QStringList();
    QTest::newRow("group not an object") << beside(QStringLiteral("[]")) << 1
                                         << QStringList{leftOut + utf8("第1组（没有课程列表）")};
    QTest::newRow("group without data") << beside(utf8(R"({"list":[]})")) << 1
                                        << QStringList{leftOut + utf8("第1组（没有课程列表）")};
    QTest::newRow("group data not an array")
        << beside(utf8(R"({"data":"x"})")) << 1
        << QStringList{leftOut + utf8("第1组（没有课程列表）")};
    QTest::newRow("lesson not an object") << day(utf8(R"({"data":[%1,"x"]})").arg(lesson)) << 1
                                          << QStringList{leftOut + utf8("第1组第2节（不是对象）")};
    QTest::newRow("lesson without author")
        << beside(utf8(R"({"data":[{"title":"语文","aspect":"a","contentId":"C1"}]})")) << 1
        << QStringList{leftOut + utf8("第1组第1节（缺少教师），标题：语文，内容编号：C1")};
    // A number is not accepted as an id. It counts as missing, and the line does not show its
    // value either.
    QTest::newRow("contentId a number")
        << day(utf8(R"({"data":[%1]},{"data":[%1,{"title":"t","aspect":"a","author":"b",)"
                    R"("contentId":1}]})")
                   .arg(lesson))
        << 2 << QStringList{leftOut + utf8("第2组第2节（缺少内容编号），标题：t")};
    QTest::newRow("title null, aspect an object")
        << beside(utf8(R"({"data":[{"title":null,"aspect":{},"author":"b","contentId":"9"}]})"))
        << 1 << QStringList{leftOut + utf8("第1组第1节（缺少标题、课题），内容编号：9")};
    // The JSON escapes decode to a line feed, a bell and a carriage return. Each becomes one space
    // in the line, which keeps a lesson's text from breaking the output.
    QTest::newRow("control characters in what is shown")
        << beside(utf8(R"({"data":[{"title":"数学\n\u0007x","contentId":"1\r2"}]})")) << 1
        << QStringList{leftOut +
                       utf8("第1组第1节（缺少课题、教师），标题：数学  x，内容编号：1 2")};
    // Places are counted in the document as it stands, bad entries included: the number 3 is
    // lesson 3 of group 1, after the good lesson at 2.
    QTest::newRow("several left out, in order")
        << day(utf8(R"({"data":[{},%1,3]},"g",{"data":[%1]})").arg(lesson)) << 2
        << QStringList{leftOut + utf8("第1组第1节（缺少标题、课题、教师、内容编号）"),
                       leftOut + utf8("第1组第3节（不是对象）"),
                       leftOut + utf8("第2组（没有课程列表）")};
    // Nothing readable is left: the day fails as a whole, still naming what it left out.
    QTest::newRow("only lesson malformed")
        << day(utf8(R"({"data":[{"title":"班会","aspect":null,"author":"b","contentId":"7"}]})"))
        << -1 << QStringList{leftOut + utf8("第1组第1节（缺少课题），标题：班会，内容编号：7")};
    QTest::newRow("only group malformed") << day(utf8(R"({"data":null},{"data":[]})")) << -1
                                          << QStringList{leftOut + utf8("第1组（没有课程列表）")};
}

void TestAnswers::lessonData()
{
    QFETCH(QString, json);
    QFETCH(int, lessons);
    QFETCH(QStringList, lines);
    // Has to exist before the read, because the lines are printed while readLessonData runs.
    ConsoleCapture console;
    const std::optional<LessonDay> day = readLessonData(json);
    QCOMPARE(day.has_value(), lessons >= 0);
    // Compared before the early return, so that the lines of a day that failed are checked as
    // well.
    QCOMPARE(console.lines, lines);
    if (!day)
        return;
    QCOMPARE(day->lessons.size(), lessons);
    QCOMPARE(day->malformed.size(), lines.size());
}

void TestAnswers::lessonDataMembers()
{
    // The id 007 must keep its zeros. The second lesson shows that empty strings count as present
    // and that Title does not replace title.
    const std::optional<LessonDay> day = readLessonData(utf8(
        R"({"date":"2020-03-02","data":[{"data":[)"
        R"({"title":"数学","aspect":"（人教版）相交线?","author":"主讲教师","contentId":"007"},)"
        R"({"Title":"x","title":"班会","aspect":"","author":"","contentId":""}]}]})"));
    QVERIFY(day.has_value());
    QCOMPARE(day->date, QStringLiteral("2020-03-02"));
    QCOMPARE(day->lessons.size(), 2);
    const Lesson &first = day->lessons.at(0);
    QCOMPARE(first.title, QStringLiteral("数学"));
    QCOMPARE(first.aspect, QStringLiteral("（人教版）相交线?")); // cleaning is the caller's
    QCOMPARE(first.author, QStringLiteral("主讲教师"));
    QCOMPARE(first.contentId, QStringLiteral("007"));
    QCOMPARE(day->lessons.at(1).title, QStringLiteral("班会"));
}

void TestAnswers::playUrl_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("url"); // null: failure
    QTest::newRow("playurl")
        << utf8(R"({"code":0,"info":{"playurl":"http://v.example/a.mp4.m3u8?t=1"}})")
        << QStringLiteral("http://v.example/a.mp4.m3u8?t=1");
    QTest::newRow("playurl without .mp4.m3u8 is still read")
        << utf8(R"({"info":{"playurl":"http://v/x.flv"}})") << QStringLiteral("http://v/x.flv");
    QTest::newRow("no info") << utf8(R"({"msg":"auth"})") << QString();
    QTest::newRow("info not an object") << utf8(R"({"info":"x"})") << QString();
    // The capital U makes this another member, so the address counts as missing.
    QTest::newRow("no playurl") << utf8(R"({"info":{"playUrl":"u"}})") << QString();
    QTest::newRow("playurl a number") << utf8(R"({"info":{"playurl":1}})") << QString();
    QTest::newRow("not JSON") << QStringLiteral("<html>403</html>") << QString();
}

void TestAnswers::playUrl()
{
    QFETCH(QString, json);
    QFETCH(QString, url);
    const std::optional<QString> read = readPlayUrl(json);
    QCOMPARE(read.has_value(), !url.isNull());
    if (read)
        QCOMPARE(*read, url);
}

// Starts a plain QCoreApplication, so the tests run without a display. The moc output is included
// below because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestAnswers)
#include "tst_answers.moc"
