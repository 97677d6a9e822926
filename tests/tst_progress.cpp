#include "window/mywindow.h"
#include "support/planprogress.h"
#include "support/settings.h"
#include "tests/support/lessonportal.h"
#include "tests/support/scripted.h"

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

// The progress shown in the status bar while a plan runs, and its summary.
class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void speedOverAWindow();
    void byteSizes_data();
    void byteSizes();
    void windowShowsPlan();
};

void TestProgress::text_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("segment");
    QTest::addColumn<int>("segments");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("known plan size")
        << 5 << 3 << 12 << qint64(3 * 1024 * 1024 / 2) << "第2/5课  分段3/12  1.5 MB";
    QTest::newRow("unknown plan size") << 0 << 1 << 4 << qint64(2048) << "第2课  分段1/4  2 KB";
    QTest::newRow("before the first segment") << 3 << 0 << 0 << qint64(0) << "第2/3课  0 B";
}

void TestProgress::text()
{
    QFETCH(int, total);
    QFETCH(int, segment);
    QFETCH(int, segments);
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    PlanProgress progress;
    progress.start(total, 0);
    progress.nextLesson(0);
    progress.lessonDone(PlanProgress::Result::Skipped);
    progress.nextLesson(0);
    if (segments > 0)
        progress.segment(segment, segments, bytes, 10);
    QCOMPARE(progress.text(), expected);
}

void TestProgress::speedOverAWindow()
{
    PlanProgress progress;
    progress.start(1, 0);
    progress.nextLesson(0);
    progress.segment(1, 10, 500 * 1024, 400);
    QCOMPARE(progress.speed(), qint64(0)); // too soon to tell
    progress.segment(2, 10, 1024 * 1024, 1000);
    QCOMPARE(progress.speed(), qint64(1024 * 1024));
    QCOMPARE(progress.text(), QStringLiteral("第1/1课  分段2/10  1.0 MB  1.0 MB/s"));
    progress.lessonDone(PlanProgress::Result::Fetched);
    progress.nextLesson(1000);
    progress.lessonDone(PlanProgress::Result::Failed);
    QCOMPARE(progress.summary(), QStringLiteral("下载结束：完成1课，跳过0课，失败1课"));
}

void TestProgress::byteSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(1023) << "1023 B";
    QTest::newRow("kilobytes") << qint64(1024 * 820 + 5) << "820 KB";
    QTest::newRow("megabytes") << qint64(1024 * 1024 * 12 + 1024 * 512) << "12.5 MB";
}

void TestProgress::byteSizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(byteSize(bytes), text);
}

// A plan over HTTP: the widgets follow lessons and segments, end with a
// summary, and hide at the next click; the console lines stay as they are.
void TestProgress::windowShowsPlan()
{
    LessonPortal portal;
    const QList<FakeLesson> lessons = {{"数学", "（人教版）加法", "21"},
                                       {"数学", "（人教版）减法", "22"}};
    portal.serve({{"2020-03-02", lessons}}, 3);
    Settings settings;
    settings.portalHost = portal.server().hostPort();
    settings.timeoutMs = 2000;
    // One segment after another, so that each lesson shows segments completing.
    settings.connections = 1;
    // The fake portal's segments are not MPEG-TS: joined as they are, with
    // the lines of the plain join.
    settings.container = Settings::Container::Ts;
    setCurrentSettings(settings);
    QTemporaryDir root;
    ScriptedPrompts::Shared prompts;
    MyWindow window;
    window.setPrompts(std::make_unique<ScriptedPrompts>(prompts));
    window.download_path = root.path();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *bar = window.findChild<QProgressBar *>("progress_bar");
    auto *text = window.findChild<QLabel *>("progress_text");
    QVERIFY(bar && text);
    QVERIFY(!bar->isVisible() && !text->isVisible());
    QCOMPARE(window.statusbar->currentMessage(),
             QStringLiteral("  感谢中国电信天翼高清提供视频源"));

    window.btn_group->button(0)->click();
    emit window.combox_date->activated(1);
    window.cb_sx_rj->click();
    portal.segmentDelayMs = 250;
    QStringList seen;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (text->isVisible() && !seen.contains(text->text()))
            seen << text->text();
        QVERIFY(bar->isVisible());
    });
    sampler.start(20);
    ConsoleCapture console;
    window.btn_down->click();
    sampler.stop();

    QVERIFY2(seen.filter(QRegularExpression("^第1/2课  分段[123]/3")).size() >= 1,
             qPrintable(seen.join('|')));
    QVERIFY2(seen.filter(QRegularExpression("^第2/2课  分段[123]/3")).size() >= 1,
             qPrintable(seen.join('|')));
    QVERIFY(!bar->isVisible());
    QVERIFY(text->isVisible());
    QCOMPARE(text->text(), QStringLiteral("下载结束：完成2课，跳过0课，失败0课"));

    const QString first = LessonPortal::label("2020-03-02", "一年级", lessons.at(0));
    const QStringList lesson = {"开始下载:",
                                first,
                                "正在下载第1个分段",
                                "正在下载第2个分段",
                                "正在下载第3个分段",
                                "分段下载完成",
                                "开始合并文件",
                                "",
                                "合并文件完毕...",
                                "开始写入下载记录：",
                                first,
                                "开始删除缓存TS文件...",
                                "删除完成..."};
    QCOMPARE(console.lines.mid(0, lesson.size()), lesson);
    QCOMPARE(console.lines.size(), 2 * lesson.size());

    QTest::mouseClick(window.downEdit, Qt::LeftButton);
    QVERIFY(!text->isVisible());
}

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
