/*
 * Checks the figures shown while a plan of lessons downloads: the status line, speed, time left,
 * percentage and closing summary. The tests before the last feed a PlanProgress or a formatting
 * function by hand and pass the time in as milliseconds, so their results do not depend on a real
 * clock. Their calls keep the order of a running plan: start, then nextLesson, segment reports and
 * lessonDone for a lesson. The last test runs a window against a portal over HTTP and samples its
 * widgets from a timer while the download goes on.
 */
#include "support/planprogress.h"
#include "support/settings.h"
#include "tests/support/lessonportal.h"
#include "tests/support/scripted.h"
#include "tests/support/windowplan.h"
#include "window/mywindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <utility>

// The progress shown in the status bar while a plan runs, and its summary.
class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: x_data fills a table and x then runs once for each of its
    // rows, so renaming one means renaming its partner.
    void text_data();
    void text();
    void speedOverAWindow();
    void byteSizes_data();
    void byteSizes();
    void timeLeft_data();
    void timeLeft();
    void timeLeftFalls_data();
    void timeLeftFalls();
    void durations_data();
    void durations();
    void planPercent();
    void windowShowsPlan();
};

void TestProgress::text_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("segment");
    QTest::addColumn<int>("segments");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    // 3 * 1024 * 1024 / 2 is 1572864 bytes, or 1.5 MB. No speed is expected in the text, as a
    // single sample at 10 ms comes too early for one.
    QTest::newRow("known plan size")
        << 5 << 3 << 12 << qint64(3 * 1024 * 1024 / 2) << "第2/5课  分段3/12  1.5 MB";
    // A total of 0 means that the plan's size is not known; the text then drops the part after the
    // lesson number.
    QTest::newRow("unknown plan size") << 0 << 1 << 4 << qint64(2048) << "第2课  分段1/4  2 KB";
    // With segments at 0, text() reports no segment at all, so the line lacks the segment part but
    // still shows 0 B.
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
    // Skipping the first lesson makes the expected number 2: a skipped lesson moves the count on
    // like a fetched one.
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
    // Measured from the lesson's start: 1 MB in 1000 ms. Between the two samples alone it would be
    // 524 KB in 600 ms, about 873 KB/s.
    QCOMPARE(progress.speed(), qint64(1024 * 1024));
    // Two segments brought 1 MB, so one averages 512 KB; the 8 to come make 4 MB, which takes 4
    // seconds at 1 MB/s.
    QCOMPARE(progress.text(), QStringLiteral("第1/1课  分段2/10  1.0 MB  1.0 MB/s  还剩约4秒"));
    progress.lessonDone(PlanProgress::Result::Fetched);
    progress.nextLesson(1000);
    progress.lessonDone(PlanProgress::Result::Failed);
    // The summary sorts the lessons by the result given to lessonDone: one Fetched, none Skipped,
    // one Failed.
    QCOMPARE(progress.summary(), QStringLiteral("下载结束：完成1课，跳过0课，失败1课"));
}

void TestProgress::byteSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // Just under 1024, so still written in bytes.
    QTest::newRow("bytes") << qint64(1023) << "1023 B";
    // The 5 bytes above 820 * 1024 vanish, as kilobytes are shown without decimals.
    QTest::newRow("kilobytes") << qint64(1024 * 820 + 5) << "820 KB";
    // 12 MB and 512 KB give 12.5, as megabytes carry one decimal.
    QTest::newRow("megabytes") << qint64(1024 * 1024 * 12 + 1024 * 512) << "12.5 MB";
}

void TestProgress::byteSizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(byteSize(bytes), text);
}

void TestProgress::timeLeft_data()
{
    QTest::addColumn<int>("completed");
    QTest::addColumn<int>("segments");
    QTest::addColumn<qint64>("bytes");      // at the second sample, one second after the first
    QTest::addColumn<qint64>("timeLeftMs"); // -1: not shown
    QTest::addColumn<QString>("expected");
    // 4 segments of 1 MB in, 8 MB to come at 4 MB/s.
    QTest::newRow("from the average segment") << 4 << 12 << qint64(4 << 20) << qint64(2000)
                                              << "第1/2课  分段4/12  4.0 MB  4.0 MB/s  还剩约2秒";
    // The speed is known after a second, but without a finished segment there is no average size
    // to project from, so the text leaves the time out.
    QTest::newRow("no segment in yet")
        << 0 << 12 << qint64(1 << 20) << qint64(-1) << "第1/2课  分段0/12  1.0 MB  1.0 MB/s";
    // Nothing left to fetch is 0, which is a known time and is shown, unlike -1.
    QTest::newRow("all in") << 12 << 12 << qint64(12 << 20) << qint64(0)
                            << "第1/2课  分段12/12  12.0 MB  12.0 MB/s  还剩约0秒";
}

void TestProgress::timeLeft()
{
    QFETCH(int, completed);
    QFETCH(int, segments);
    QFETCH(qint64, bytes);
    QFETCH(qint64, timeLeftMs);
    QFETCH(QString, expected);
    PlanProgress progress;
    progress.start(2, 0);
    progress.nextLesson(0);
    progress.segment(completed, segments, bytes, 1000);
    QCOMPARE(progress.timeLeftMs(), timeLeftMs);
    QCOMPARE(progress.text(), expected);
}

// A lesson arriving at a steady speed over `connections` connections, each
// taking every n-th segment in turn (the same bytes each, so that none falls
// idle and the speed holds), sampled every quarter second: the time left and
// the plan's share never go back, and the time left ends at zero.
void TestProgress::timeLeftFalls_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<QList<qint64>>("segmentBytes");
    QTest::addColumn<qint64>("speed"); // bytes per second
    const qint64 k = 1024;
    // 256 k at 12 k a second ends at 21333 ms, between two quarter seconds, so the final sample
    // has to be moved to that moment.
    QTest::newRow("one connection, as a rate-limited demo lesson")
        << 1 << QList<qint64>{86 * k, 85 * k, 85 * k} << 12 * k;
    // Each connection gets 250 k a second, so four segments finish together at 2000, 4000 and 6000
    // ms.
    QTest::newRow("four connections, equal segments")
        << 4 << QVector<qint64>(12, 500 * k).toList() << 1000 * k;
    // The first three segments average 400 k while the last holds 100 k, so a projection from the
    // average is too high until the end.
    QTest::newRow("one connection, a short last segment")
        << 1 << QList<qint64>{400 * k, 400 * k, 400 * k, 100 * k} << 200 * k;
    // Four segments at the average would make 800 k after the first segment and 1000 k after the
    // second. The projected total grows by 200 k, yet the time left must not rise.
    QTest::newRow("one connection, a larger segment after a smaller")
        << 1 << QList<qint64>{200 * k, 300 * k, 200 * k, 300 * k} << 100 * k;
    // Both connections carry 750 k in the end, but their first segments finish apart, at 2400 and
    // 1600 ms.
    QTest::newRow("two connections, segments of mixed sizes")
        << 2 << QList<qint64>{300 * k, 200 * k, 200 * k, 300 * k, 250 * k, 250 * k} << 250 * k;
}

void TestProgress::timeLeftFalls()
{
    QFETCH(int, connections);
    QFETCH(QList<qint64>, segmentBytes);
    QFETCH(qint64, speed);
    // When each segment is in: the connections share the speed evenly, each
    // taking its segments one after another.
    QList<qint64> doneMs;
    // Running byte totals per connection; after the loop they hold what each connection fetches in
    // the whole lesson.
    QVector<qint64> connectionBytes(connections, 0);
    for (int i = 0; i < segmentBytes.size(); ++i) {
        connectionBytes[i % connections] += segmentBytes.at(i);
        // A connection has speed / connections bytes a second. In the two-connection row segment 0
        // is in at 300 k * 1000 * 2 / 250 k = 2400 ms, and segment 2, next on the same connection,
        // at 500 k * 1000 * 2 / 250 k = 4000 ms.
        doneMs << connectionBytes.at(i % connections) * 1000 * connections / speed;
    }
    const qint64 endMs = *std::max_element(doneMs.begin(), doneMs.end());

    PlanProgress progress;
    progress.start(2, 0);
    progress.nextLesson(0);
    qint64 lastLeft = -1;
    int lastPercent = 0;
    // The last sample when the last segment is in.
    for (qint64 now = 250; now - 250 < endMs; now += 250) {
        // Clamping lands the last sample exactly on endMs; the next step then gives now - 250 ==
        // endMs and the loop stops.
        now = std::min(now, endMs);
        const int completed = int(std::count_if(doneMs.begin(), doneMs.end(),
                                                [now](qint64 done) { return done <= now; }));
        qint64 bytes = 0;
        // A connection that has fetched its share stays at its total. Division rounds down, so in
        // the first row the last sample reports 262139 of 262144 bytes although every segment is
        // in.
        for (const qint64 connectionTotal : std::as_const(connectionBytes))
            bytes += std::min(connectionTotal, speed * now / 1000 / connections);
        progress.segment(completed, segmentBytes.size(), bytes, now);
        const qint64 left = progress.timeLeftMs();
        // Samples without an estimate (-1) are passed over, and the next estimate is compared with
        // the last known one.
        if (left >= 0 && lastLeft >= 0)
            QVERIFY2(left <= lastLeft,
                     qPrintable(QString("%1 ms: %2 after %3").arg(now).arg(left).arg(lastLeft)));
        if (left >= 0)
            lastLeft = left;
        QVERIFY(progress.percent() >= lastPercent);
        lastPercent = progress.percent();
    }
    // Follows from the completed segments, even where the byte count fell a little short through
    // rounding.
    QCOMPARE(progress.timeLeftMs(), qint64(0));
    // One full lesson out of two, before lessonDone is called for it.
    QCOMPARE(progress.percent(), 50);
}

void TestProgress::durations_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("a part of a second, rounded up") << qint64(1) << "1秒";
    QTest::newRow("seconds") << qint64(59000) << "59秒";
    // 187 seconds are 3 minutes and 7 seconds; the seconds are padded to two digits.
    QTest::newRow("minutes") << qint64(187000) << "3分07秒";
    // From an hour on the seconds are left out: the 30 here neither appear nor round 05 up to 06.
    QTest::newRow("hours") << qint64(3600000 + 5 * 60000 + 30000) << "1小时05分";
}

void TestProgress::durations()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(durationText(ms), text);
}

// Lessons done count whole, the running one by its segments; a plan of
// unknown size has no percentage and leaves the title as it is.
void TestProgress::planPercent()
{
    PlanProgress progress;
    progress.start(4, 0);
    QCOMPARE(progress.percent(), 0);
    progress.nextLesson(0);
    progress.lessonDone(PlanProgress::Result::Skipped);
    progress.nextLesson(0);
    // A quarter of the second lesson on top of one skipped lesson gives 31.25 percent, which is
    // cut to 31.
    progress.segment(1, 4, 100, 10);
    QCOMPARE(progress.percent(), 31); // (1 + 1/4) of 4
    QVERIFY(progress.severalLessons());
    progress.lessonDone(PlanProgress::Result::Failed);
    // A failed lesson counts as done too, so two of four are behind.
    QCOMPARE(progress.percent(), 50);
    QCOMPARE(titleWithPercent("Quorvel", progress.percent()), QStringLiteral("50% - Quorvel"));

    // Starting again on the same object must forget the earlier plan. With a total of 0 the
    // percentage is -1, which titleWithPercent takes as a sign to add nothing.
    progress.start(0, 0);
    progress.nextLesson(0);
    QCOMPARE(progress.percent(), -1);
    QVERIFY(!progress.severalLessons());
    QCOMPARE(titleWithPercent("Quorvel", progress.percent()), QStringLiteral("Quorvel"));
}

// A plan over HTTP: the widgets follow lessons and segments, end with a
// summary, and hide at the next click; the console lines stay as they are.
void TestProgress::windowShowsPlan()
{
    LessonPortal portal;
    const QList<FakeLesson> lessons = {{"数学", "（人教版）加法", "21"},
                                       {"数学", "（人教版）减法", "22"}};
    // One date with two lessons of three segments each; the patterns and console lines below rely
    // on these numbers.
    portal.serve({{"2020-03-02", lessons}}, 3);
    Settings settings;
    settings.portalHost = portal.server().hostPort();
    settings.timeoutMs = 2000;
    // One segment after another, so that each lesson shows segments completing.
    settings.connections = 1;
    // The fake portal's segments are not MPEG-TS: joined as they are, with
    // the lines of the plain join.
    settings.container = Settings::Container::Ts;
    QTemporaryDir root;
    ScriptedPrompts::Shared prompts;
    MyWindow window(settings);
    window.setPrompts(std::make_unique<ScriptedPrompts>(prompts));
    window.download_path = root.path();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *bar = window.findChild<QProgressBar *>("progress_bar");
    auto *text = window.findChild<QLabel *>("progress_text");
    // The widgets are looked up by object name, and findChild gives null when a name has changed;
    // stopping here avoids using a null pointer below.
    QVERIFY(bar && text);
    QVERIFY(!bar->isVisible() && !text->isVisible());
    QCOMPARE(window.statusbar->currentMessage(),
             QStringLiteral("  感谢中国电信天翼高清提供视频源"));

    window.btn_group->button(0)->click();
    emit window.combox_date->activated(1);
    window.cb_sx_rj->click();
    // Long against the 20 ms sampling, so that a segment's state lasts for several ticks and is
    // not missed.
    portal.segmentDelayMs = 250;
    const QString title = window.windowTitle();
    QStringList seen;
    QStringList titles;
    bool barFilled = false;
    QTimer sampler;
    // Keeps each distinct text and title once, in the order they appeared. The checks after the
    // run then need not hit a certain moment.
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (text->isVisible() && !seen.contains(text->text()))
            seen << text->text();
        if (!titles.contains(window.windowTitle()))
            titles << window.windowTitle();
        // Latches once the bar stands strictly between empty and full, as its value at the end
        // would not show that it moved.
        barFilled = barFilled || (bar->value() > 0 && bar->value() < bar->maximum());
        // A failing QVERIFY leaves just this lambda; the test is marked as failed while the plan
        // runs on.
        QVERIFY(bar->isVisible());
    });
    // The timer fires from the event loop, so it may be started ahead of the click that shows the
    // bar.
    sampler.start(20);
    ConsoleCapture console;
    window.btn_down->click();
    waitForPlan(window);
    // The lambda demands a visible bar, so it must not tick again once the plan is over and the
    // bar is hidden.
    sampler.stop();

    QVERIFY2(seen.filter(QRegularExpression("^第1/2课  分段[123]/3")).size() >= 1,
             qPrintable(seen.join('|')));
    QVERIFY2(seen.filter(QRegularExpression("^第2/2课  分段[123]/3")).size() >= 1,
             qPrintable(seen.join('|')));
    // The bar and the title carry the plan's share.
    QVERIFY(barFilled);
    QVERIFY2(titles.contains("0% - " + title), qPrintable(titles.join('|')));
    // With two lessons of three segments the share passes 16, 33, 50, 66 and 83 percent; two
    // different ones are enough, so that a slow machine may miss some.
    QVERIFY2(titles.filter(QRegularExpression("^(1[0-9]|[2-9][0-9])% - ")).size() >= 2,
             qPrintable(titles.join('|')));
    // The percentage is taken off the title again at the end.
    QCOMPARE(window.windowTitle(), title);
    QVERIFY(!bar->isVisible());
    QVERIFY(text->isVisible());
    QCOMPARE(text->text(), QStringLiteral("下载结束：完成2课，跳过0课，失败0课"));

    const QString first = LessonPortal::label("2020-03-02", "一年级", lessons.at(0));
    // The full console output of one lesson, thirteen lines, with the label both at the start and
    // in the record step.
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
    // Twice thirteen lines and no more, so neither the progress nor the summary goes to the
    // console.
    QCOMPARE(console.lines.size(), 2 * lesson.size());

    QTest::mouseClick(window.downEdit, Qt::LeftButton);
    QVERIFY(!text->isVisible());
}

// Widgets need the QApplication that QTEST_MAIN creates. The moc output is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
