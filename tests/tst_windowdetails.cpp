#include "support/settings.h"
#include "tests/support/lessonportal.h"
#include "tests/support/scripted.h"
#include "tests/support/windowplan.h"
#include "window/mywindow.h"
#include "window/portalwait.h"
#include "window/rundetails.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
class ScriptedOpener : public FolderOpener
{
public:
    explicit ScriptedOpener(QStringList &opened) : opened_(opened) {}
    void openFolder(const QString &folder) override { opened_ << folder; }

private:
    QStringList &opened_;
};

// Keeps the order of the details, so first() and last() on the result mean the earliest and latest
// line of that kind.
QStringList linesOf(const RunDetails &details, RunDetails::Kind kind)
{
    QStringList texts;
    for (const RunDetails::Line &line : details.lines())
        if (line.kind == kind)
            texts << line.text;
    return texts;
}
} // namespace

// What the window tells of its plans besides the progress: the details, the
// stop, the download folder, and the cause of a portal failure.
class TestWindowDetails : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failedLessonShowsItsCause();
    void stopKeepsWindowAndPieces();
    void portalTimeOutSaysWhy();

private:
    // Grade 一年级, its one day, the 数学 box ticked; the download button
    // is next.
    void chooseDay();
    // Found by object name, so renaming the widget in the window yields null here rather than a
    // compile error.
    QLabel *progressText() { return window_->findChild<QLabel *>("progress_text"); }
    QAbstractButton *statusButton(const char *name)
    {
        return window_->findChild<QAbstractButton *>(name);
    }

    // The last field is the number in the lesson's media path: "22" is served under /m/22/, which
    // lets a test break one lesson and leave the other whole.
    const QList<FakeLesson> lessons_ = {{"数学", "（人教版）加法", "21"},
                                        {"数学", "（人教版）减法", "22"}};
    std::unique_ptr<LessonPortal> portal_;
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<MyWindow> window_;
    ScriptedPrompts::Shared prompts_;
    QStringList opened_;
};

void TestWindowDetails::init()
{
    // Qt Test runs every test function on this same object, so whatever the last test left in the
    // members is replaced or emptied here.
    portal_ = std::make_unique<LessonPortal>();
    portal_->serve({{"2020-03-02", lessons_}}, 3);
    Settings settings;
    settings.portalHost = portal_->server().hostPort();
    settings.timeoutMs = 2000;
    settings.connections = 1;
    settings.container = Settings::Container::Ts;
    root_ = std::make_unique<QTemporaryDir>();
    prompts_ = {};
    opened_.clear();
    window_ = std::make_unique<MyWindow>(settings);
    window_->setPrompts(std::make_unique<ScriptedPrompts>(prompts_));
    window_->setFolderOpener(std::make_unique<ScriptedOpener>(opened_));
    window_->download_path = root_->path();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestWindowDetails::cleanup()
{
    // The window goes first, while the portal it talks to, the folder it writes to and the list
    // its opener refers to still exist.
    window_.reset();
    portal_.reset();
    root_.reset();
}

void TestWindowDetails::chooseDay()
{
    window_->btn_group->button(0)->click();
    // QComboBox emits activated only for a user's choice, not when the index is set from code, so
    // the signal is sent by hand.
    emit window_->combox_date->activated(1);
    window_->cb_sx_rj->click();
}

// A lesson whose playlist is missing fails; the details say why, once, in
// their own colour, and the summary points there.
void TestWindowDetails::failedLessonShowsItsCause()
{
    TestPortal::Answer missing;
    missing.status = 404;
    // Set before the download starts; only the second lesson is hit, hence one fetched and one
    // failed line below.
    portal_->server().setAnswer("/m/22/v.mp4.m3u8", missing);
    chooseDay();
    window_->btn_down->click();
    waitForPlan(*window_);

    const QString first = LessonPortal::label("2020-03-02", "一年级", lessons_.at(0));
    const QString second = LessonPortal::label("2020-03-02", "一年级", lessons_.at(1));
    const RunDetails &details = window_->details();
    QCOMPARE(linesOf(details, RunDetails::Kind::Fetched).size(), 1);
    QVERIFY(linesOf(details, RunDetails::Kind::Fetched).first().startsWith("完成：" + first));
    const QStringList failed = linesOf(details, RunDetails::Kind::Failed);
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.first().startsWith("失败：" + second + "：") && failed.first().contains("404"),
             qPrintable(failed.first()));
    // What remains after "失败：", the lesson's label and "：" is the bare cause; it must not turn up
    // a second time as a problem line.
    const QString cause = failed.first().mid(QString("失败：" + second + "：").size());
    QVERIFY(!linesOf(details, RunDetails::Kind::Problem).contains(cause));
    QCOMPARE(linesOf(details, RunDetails::Kind::Plan).last(),
             QStringLiteral("下载结束：完成1课，跳过0课，失败1课"));
    QCOMPARE(progressText()->text(),
             QStringLiteral("下载结束：完成1课，跳过0课，失败1课（原因见“详情”）"));

    // The list in the dialog: every line, the failure coloured apart.
    statusButton("details_button")->click();
    auto *list = window_->findChild<QListWidget *>("details_list");
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->count(), details.lines().size());
    const QList<QListWidgetItem *> failedItems = list->findItems("失败：", Qt::MatchStartsWith);
    QCOMPARE(failedItems.size(), 1);
    const QList<QListWidgetItem *> done = list->findItems("完成：", Qt::MatchStartsWith);
    QVERIFY(failedItems.first()->foreground() != done.first()->foreground());

    // A later plan adds to the same list while it is open.
    const int before = list->count();
    // The dialog is still open and `details` is a reference, so both counts below include the
    // second plan's lines.
    window_->btn_down->click();
    waitForPlan(*window_);
    QVERIFY(list->count() > before);
    QCOMPARE(list->count(), details.lines().size());
}

// "停止" ends the plan as closing does; the window stays, the stopped
// lesson is not recorded, its complete segment stays and is taken up next time.
void TestWindowDetails::stopKeepsWindowAndPieces()
{
    // The first segment is answered at once and later ones are held for 60 seconds, so the
    // progress rests at 1/3 long enough to press stop.
    portal_->fastSegments = 1;
    portal_->segmentDelayMs = 60000;
    chooseDay();
    QAbstractButton *stop = statusButton("stop_button");
    QAbstractButton *openFolder = statusButton("open_folder_button");
    QVERIFY(stop && openFolder);
    QVERIFY(!stop->isVisible());
    window_->btn_down->click();
    QVERIFY(stop->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(progressText()->text().contains("分段1/3"), 20000);
    stop->click();
    waitForPlan(*window_);

    QVERIFY(window_->isVisible());
    QVERIFY(window_->btn_down->isEnabled());
    QVERIFY(!stop->isVisible());
    QVERIFY(progressText()->text().startsWith("已停止，下载结束：完成0课"));
    QCOMPARE(LessonPortal::recordLines(root_->path()), QStringList());
    const QString first = LessonPortal::label("2020-03-02", "一年级", lessons_.at(0));
    const RunDetails &details = window_->details();
    QCOMPARE(linesOf(details, RunDetails::Kind::Stopped),
             QStringList{"已停止：" + first + "，停在分段1/3"});
    QVERIFY(!linesOf(details, RunDetails::Kind::Note).filter("已下载的分段留在").isEmpty());

    QVERIFY(openFolder->isVisible());
    openFolder->click();
    QCOMPARE(opened_, QStringList{root_->path()});

    // The next attempt takes up the complete segment.
    portal_->segmentDelayMs = 0;
    window_->btn_down->click();
    waitForPlan(*window_);
    QVERIFY2(!linesOf(details, RunDetails::Kind::Note)
                  .filter(first + "：沿用上次已下载的1个分段，只下载其余2个")
                  .isEmpty(),
             qPrintable(linesOf(details, RunDetails::Kind::Note).join('|')));
    QCOMPARE(LessonPortal::recordLines(root_->path()).size(), 2);
}

// A portal that does not answer: the wait shows after a moment, and the box
// "链接错误" carries the time-out as its detail.
void TestWindowDetails::portalTimeOutSaysWhy()
{
    TestPortal silent;
    silent.setFallback([](const TestPortal::Request &) -> std::optional<TestPortal::Answer> {
        TestPortal::Answer late = TestPortal::ok("<select></select>", "text/html");
        // Far longer than the window's time-out, so the request ends by timing out and this answer
        // never counts.
        late.delayMs = 30000;
        return late;
    });
    Settings settings;
    settings.portalHost = silent.hostPort();
    // Three times the moment after which the wait is shown, leaving the sampler time to see it
    // before the request gives up.
    settings.timeoutMs = PortalWait::momentMs * 3;
    MyWindow window(settings);
    window.setPrompts(std::make_unique<ScriptedPrompts>(prompts_));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString credit = window.statusbar->currentMessage();

    bool waitShown = false;
    QTimer sampler;
    // The click below returns only once the request has failed, and by then the message and cursor
    // are restored. The timer looks while the click is still running, and `waitShown` stays true
    // once set.
    connect(&sampler, &QTimer::timeout, this, [&] {
        waitShown = waitShown ||
                    (window.statusbar->currentMessage() == QStringLiteral("正在等待门户应答…") &&
                     QApplication::overrideCursor() != nullptr);
    });
    sampler.start(20);
    window.btn_group->button(0)->click();
    sampler.stop();

    QVERIFY(waitShown);
    // The message from before the click must be back, and the override cursor gone, so the wait
    // leaves no trace after a failure.
    QCOMPARE(window.statusbar->currentMessage(), credit);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(prompts_.notices, QStringList{"链接错误"});
    QVERIFY2(prompts_.noticeDetails.first().contains("超时"),
             qPrintable(prompts_.noticeDetails.first()));
}

QTEST_MAIN(TestWindowDetails)
#include "tst_windowdetails.moc"
