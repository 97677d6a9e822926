// How alive the window stays during a download: drives the download button
// over loopback against a server that delays every response, and samples the
// longest gap between event-loop turns, overall and while the video is made
// (from "视频写为MP4格式..." to the end of the lesson), and how often the
// progress text changes. Segments are random bytes of SEGMENT_KIB each, or
// the bytes of TS_FILE when given (a lesson of one large segment shows the
// remux).
//
// Usage: quorvel_bench_responsiveness [SEGMENTS] [DELAY_MS] [SEGMENT_KIB] [TS_FILE]
// (QUORVEL_CONNECTIONS, QUORVEL_TIMEOUT and QUORVEL_CONTAINER as for the program)
#include "support/console.h"
#include "support/eventloops.h"
#include "support/heapreuse.h"
#include "support/settings.h"
#include "testportal/testportal.h"
#include "window/formfont.h"
#include "window/formscale.h"
#include "window/mywindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace
{
class SilentPrompts : public Prompts
{
public:
    void notice(const QString &, const QString & = QString()) override {}
    Answer question(const QString &, QuestionButtons) override { return Answer::Yes; }
    void ask(const QString &, QuestionButtons, std::function<void(Answer)> answered) override
    {
        answered(Answer::Yes);
    }
    void tell(const QString &, const QString &, std::function<void()> acknowledged) override
    {
        acknowledged();
    }
    void withdraw() override {}
};
} // namespace

int main(int argc, char *argv[])
{
    // The window as the program builds it.
    keepFreedMemoryForReuse();
    scaleFormToDesktopDpi();
    chooseEventLoops(GlibLoop::MainThreadOnly);
    QApplication app(argc, argv);
    chooseFormFont();
    setConsoleSink([](const ConsoleEvent &) {}); // the figures, not the progress lines
    const QStringList args = app.arguments();
    const int segments = args.value(1, QStringLiteral("100")).toInt();
    const int delayMs = args.value(2, QStringLiteral("20")).toInt();
    int segmentKiB = args.value(3, QStringLiteral("1024")).toInt();

    QByteArray body;
    if (args.size() > 4) {
        QFile ts(args.at(4));
        if (!ts.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(4)));
            return 2;
        }
        body = ts.readAll();
        segmentKiB = int(body.size() / 1024);
    } else {
        body.resize(segmentKiB * 1024);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(body.data()),
                                              body.size() / 4);
    }
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 0; i < segments; ++i)
        playlist += "#EXTINF:1,\nseg/s" + QByteArray::number(i) + ".ts\n";
    playlist += "#EXT-X-ENDLIST\n";

    TestPortal portal(false);
    portal.setFallback([&](const TestPortal::Request &request) {
        TestPortal::Answer answer;
        if (request.path.startsWith("/api/special/elyb/jydata"))
            answer = TestPortal::ok(
                QStringLiteral("{\"date\":\"2020-03-02\",\"data\":[{\"data\":[{\"title\":"
                               "\"语文\",\"aspect\":\"古诗\",\"author\":\"师\","
                               "\"contentId\":\"1\"}]}]}")
                    .toUtf8(),
                "application/json");
        else if (request.path.startsWith("/api/portal"))
            answer =
                TestPortal::ok("{\"info\":{\"playurl\":\"" +
                                   portal.url(QStringLiteral("/l/v.mp4.m3u8")).toUtf8() + "\"}}",
                               "application/json");
        else if (request.path.endsWith(".m3u8"))
            answer = TestPortal::ok(playlist, "application/vnd.apple.mpegurl");
        else if (request.path.endsWith(".ts"))
            answer = TestPortal::ok(body, "video/mp2t");
        else
            answer = TestPortal::ok("<option value=\"d\">2020-03-02</option>", "text/html");
        answer.delayMs = delayMs;
        return std::optional<TestPortal::Answer>(answer);
    });
    // The number of connections and the time-out as the program reads them.
    Settings settings = parseSettings({}, QProcessEnvironment::systemEnvironment()).settings;
    settings.portalHost = portal.hostPort();

    QTemporaryDir root;
    MyWindow window(settings);
    window.setPrompts(std::make_unique<SilentPrompts>());
    window.download_path = root.path();
    window.show();
    auto *text = window.findChild<QLabel *>(QStringLiteral("progress_text"));

    constexpr int tickMs = 5;
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longestGap = 0;
    bool making = false; // the video is being made
    qint64 madeFrom = -1;
    qint64 madeTook = 0;
    qint64 longestMakingGap = 0;
    // The figures, not the progress lines; two lines mark the video's making.
    setConsoleSink([&](const ConsoleEvent &event) {
        const QString &line = event.text;
        if (line == QStringLiteral("视频写为MP4格式...")) {
            making = true;
            madeFrom = clock.elapsed();
        } else if (making &&
                   (line == QStringLiteral("合并文件完毕...") ||
                    line == QStringLiteral("下载失败") || line == QStringLiteral("下载已取消"))) {
            making = false;
            madeTook = clock.elapsed() - madeFrom;
        }
    });
    int textChanges = 0;
    QString lastText;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0) {
            longestGap = std::max(longestGap, now - last);
            if (making)
                longestMakingGap = std::max(longestMakingGap, now - last);
        }
        last = now;
        if (text->text() != lastText) {
            lastText = text->text();
            ++textChanges;
        }
    });
    clock.start();
    ticker.start(tickMs);

    window.btn_group->button(0)->click();
    emit window.combox_date->activated(1);
    const qint64 started = clock.elapsed();
    // The handler starts the plan and returns; the plan runs in the event loop.
    window.btn_down->click();
    QEventLoop plan;
    QTimer planEnded;
    QObject::connect(&planEnded, &QTimer::timeout, [&] {
        if (!window.downloading())
            plan.quit();
    });
    planEnded.start(tickMs);
    plan.exec();
    const qint64 took = clock.elapsed() - started;

    std::printf("segments %d x %d KiB, server delay %d ms per response, %d connections\n", segments,
                segmentKiB, delayMs, settings.connections);
    std::printf("download: %.2f s, %.1f MiB/s\n", took / 1000.0,
                double(segments) * segmentKiB / 1024 / (took / 1000.0));
    std::printf("longest gap between event-loop turns: %lld ms (timer every %d ms)\n",
                static_cast<long long>(longestGap), tickMs);
    if (madeFrom >= 0)
        std::printf("while the video was made (%.2f s): longest gap %lld ms\n", madeTook / 1000.0,
                    static_cast<long long>(longestMakingGap));
    std::printf("progress text changes: %d, %.1f per second\n", textChanges,
                textChanges / (took / 1000.0));
    std::printf("summary: %s\n", qPrintable(text->text()));
    return 0;
}
