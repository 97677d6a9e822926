// Fetches one lesson from a playlist URL with the program's own fetch code and
// prints the wall time and the peak resident memory of the process. Reads
// the settings from the environment as the program does: QUORVEL_CONNECTIONS,
// QUORVEL_TIMEOUT, QUORVEL_CONTAINER (an MP4 file or the joined segments),
// QUORVEL_LIMIT_RATE and SSL_CERT_FILE (the CAs an https playlist is checked
// against).
#include "download/lessonfetch.h"
#include "net/network.h"
#include "support/console.h"
#include "support/eventloops.h"
#include "support/heapreuse.h"
#include "support/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    // As the command line runs.
    keepFreedMemoryForReuse();
    chooseEventLoops(GlibLoop::Nowhere);
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvel_bench_fetch PLAYLIST_URL ROOT\n");
        return 2;
    }
    const SettingsParse parsed = parseSettings({}, QProcessEnvironment::systemEnvironment());
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "quorvel_bench_fetch: %s\n", qPrintable(parsed.error));
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    setConsoleSink([](const ConsoleEvent &) {}); // a line per segment is noise here
    Network network(parsed.settings);
    LessonFetch fetch(
        &network, QString::fromLocal8Bit(argv[2]), parsed.settings,
        [&url](const QString &, const LessonFetch::PlayAnswer &answer) { answer(url); });
    QElapsedTimer timer;
    QObject::connect(&fetch, &LessonFetch::finished, &app, [&](const Outcome &outcome) {
        const double seconds = timer.nsecsElapsed() / 1e9;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
        if (outcome.failed())
            std::fprintf(stderr, "quorvel_bench_fetch: %s\n", qPrintable(outcome.cause));
        QCoreApplication::exit(outcome.ok() ? 0 : 1);
    });
    timer.start();
    fetch.start(QStringLiteral("B1"), QStringLiteral("bench-lesson-B1"), QStringLiteral("bench"));
    return QCoreApplication::exec();
}
