#include "support/console.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"
#include "window/messageboxprompts.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

// Text from outside on the console and in message boxes: control characters
// are shown as visible stand-ins, never passed to a terminal.
class TestConsole : public QObject
{
    Q_OBJECT

private slots:
    void visibleControls_data();
    void visibleControls();
    void standardOutput();
    void messageBoxes_data();
    void messageBoxes();
    void boxesAnsweredLater_data();
    void boxesAnsweredLater();
};

void TestConsole::visibleControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("escape sequence")
        << QStringLiteral("a\x1b[2J\x1b]0;t\x07z") << QStringLiteral("a␛[2J␛]0;t␇z");
    QTest::newRow("NUL, DEL, backspace, carriage return")
        << QString(QChar(0)) + QStringLiteral("x\x7f\b\ry") << QStringLiteral("␀x␡␈␍y");
    QTest::newRow("line feed and tab") << QStringLiteral("a\nb\tc") << QStringLiteral("a␊b␉c");
    // C1 controls have no picture of their own in Unicode, so each becomes U+FFFD.
    QTest::newRow("C1: CSI and NEL")
        << QStringLiteral("a\u009b2Jb\u0085c") << QStringLiteral("a\ufffd2Jb\ufffdc");
    QTest::newRow("visible text kept") << QStringLiteral("2020-03-02-七年级-数学 (x) ½ é €")
                                       << QStringLiteral("2020-03-02-七年级-数学 (x) ½ é €");
}

void TestConsole::visibleControls()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    ConsoleCapture console;
    consoleLine(text);
    QCOMPARE(console.lines, QStringList{shown});
}

// The real line on standard output, byte for byte.
void TestConsole::standardOutput()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out"));
    // Text still buffered from earlier output has to leave now, or it would end up in the file.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "w");
    QVERIFY(file);
    dup2(fileno(file), STDOUT_FILENO);
    consoleLine(QStringLiteral("标题\x1b[31m红\n"));
    // Flushed while descriptor 1 still leads to the file; the buffered line would otherwise go to
    // the real output.
    std::fflush(stdout);
    // Put back before the comparison, so that a failure report reaches the real output.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(file);
    // The text's own line feed is shown as ␊; the one at the end closes the line.
    QCOMPARE(readAll(path), QStringLiteral("标题␛[31m红␊\n").toUtf8());
}

void TestConsole::messageBoxes_data()
{
    QTest::addColumn<bool>("question");
    QTest::newRow("notice") << false;
    QTest::newRow("question") << true;
}

// The real boxes: their text keeps its line breaks and shows the rest.
void TestConsole::messageBoxes()
{
    QFETCH(bool, question);
    QString shownText;
    // Queued before the box opens, because the calls below block: the timer fires inside the box's
    // own event loop and presses the button that ends it.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownText = box->text();
        box->button(question ? QMessageBox::No : QMessageBox::Ok)->click();
    });
    MessageBoxPrompts prompts(nullptr);
    const QString text =
        QStringLiteral("课程【a\x1b[2Jb\u009b】已下载。\n    点击【Yes】跳过下载。");
    if (question)
        QCOMPARE(prompts.question(text, QuestionButtons::YesNo), Answer::No);
    else
        prompts.notice(text);
    // Unlike on the console, the line feed stays a line feed.
    QCOMPARE(shownText, QStringLiteral("课程【a␛[2Jb\ufffd】已下载。\n    点击【Yes】跳过下载。"));
}

void TestConsole::boxesAnsweredLater_data()
{
    QTest::addColumn<bool>("question");  // else a notice
    QTest::addColumn<int>("button");     // pressed; NoButton: the box is withdrawn
    QTest::addColumn<QString>("answer"); // reported; empty: nothing
    QTest::newRow("Yes to All") << true << int(QMessageBox::YesToAll) << "YesToAll";
    QTest::newRow("Yes") << true << int(QMessageBox::Yes) << "Yes";
    QTest::newRow("No") << true << int(QMessageBox::No) << "No";
    QTest::newRow("No to All") << true << int(QMessageBox::NoToAll) << "NoToAll";
    QTest::newRow("question withdrawn") << true << int(QMessageBox::NoButton) << QString();
    QTest::newRow("notice acknowledged") << false << int(QMessageBox::Ok) << "Ok";
    QTest::newRow("notice withdrawn") << false << int(QMessageBox::NoButton) << QString();
}

// The boxes a running plan opens: the call returns with the box open, the
// button pressed is reported once, and a withdrawn box goes unanswered.
void TestConsole::boxesAnsweredLater()
{
    QFETCH(bool, question);
    QFETCH(int, button);
    QFETCH(QString, answer);
    QWidget window;
    window.show();
    MessageBoxPrompts prompts(&window);
    QStringList reported;
    if (question)
        prompts.ask(QStringLiteral("课程【a】已下载。"), QuestionButtons::YesToAllYesNoNoToAll,
                    [&](Answer given) {
                        // Indexed by the numeric value of Answer, so the names must follow the
                        // order of that enum.
                        const char *names[] = {"Ok", "Yes", "No", "YesToAll", "NoToAll"};
                        reported << names[int(given)];
                    });
    else
        prompts.tell(QStringLiteral("获取失败~请重试"), QStringLiteral("超时"),
                     [&] { reported << "Ok"; });
    // Becomes null when the box is destroyed, which the wait below relies on.
    const QPointer<QMessageBox> box = window.findChild<QMessageBox *>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY(reported.isEmpty());
    if (button == QMessageBox::NoButton)
        prompts.withdraw();
    else
        box->button(QMessageBox::StandardButton(button))->click();
    // Runs the event loop until the box is gone, so a deferred deletion and a late second report
    // both have time to happen.
    QTRY_VERIFY(!box);
    QCOMPARE(reported, answer.isEmpty() ? QStringList() : QStringList{answer});
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
