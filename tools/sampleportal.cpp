// A stand-in for the lesson portal on 127.0.0.1, so the program can be tried
// end to end without the real portal: every grade, a few days, a few lessons,
// each lesson a short real HLS video generated with ffmpeg on first start.
#include "testportal/testportal.h"
#include "tools/samplemedia.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString media = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                    QStringLiteral("/quorvel-sample");
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("usage: sampleportal [--media DIR]\n"
                    "Serves a sample lesson portal on 127.0.0.1 and prints its HOST:PORT;\n"
                    "runs until SIGINT or SIGTERM. Try it with:\n"
                    "  quorvel --portal HOST:PORT    or    quorvel-cli --portal HOST:PORT grades\n"
                    "--media DIR  where the sample videos are made on first start\n"
                    "             (default: ~/.cache/quorvel-sample)\n");
        return 0;
    }
    const int mediaArg = args.indexOf(QStringLiteral("--media"));
    if (mediaArg > 0 && mediaArg + 1 < args.size())
        media = args.at(mediaArg + 1);
    media = QDir(media).absolutePath();
    if (!sample::ensureVideos(media)) {
        std::fprintf(stderr, "sampleportal: ffmpeg could not make the sample videos\n");
        return 1;
    }

    // Signals are taken synchronously below, so block them before the server's threads start.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    TestPortal portal;
    sample::serve(portal, media);
    std::printf("%s\n", portal.hostPort().toLatin1().constData());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
