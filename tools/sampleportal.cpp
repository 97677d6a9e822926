// A stand-in for the lesson portal on 127.0.0.1, so the program can be tried
// end to end without the real portal: every grade, a few days, a few lessons,
// each lesson a short real HLS video.
//   sampleportal                    serves the videos in sample/ beside it and
//                                   prints its address, until SIGINT or SIGTERM
//                                   (on Windows: until its input ends)
//   sampleportal --make-videos DIR  makes the videos with ffmpeg (at build time)
#include "testportal/testportal.h"
#include "tools/samplemedia.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#ifndef Q_OS_WIN
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("usage: sampleportal [--make-videos DIR]\n"
                    "Serves a sample lesson portal on 127.0.0.1 with the videos in sample/\n"
                    "beside it and prints its HOST:PORT; runs until SIGINT or SIGTERM, or until\n"
                    "the program that started it ends. Try it with:\n"
                    "  quorvel --portal HOST:PORT    or    quorvel-cli --portal HOST:PORT grades\n"
                    "(quorvel --demo and quorvel-cli --demo start it themselves).\n"
                    "--make-videos DIR  makes the sample videos in DIR with ffmpeg and ends\n");
        return 0;
    }
    if (args.size() == 3 && args.at(1) == QLatin1String("--make-videos")) {
        if (sample::ensureVideos(QDir(args.at(2)).absolutePath()))
            return 0;
        std::fprintf(stderr, "sampleportal: ffmpeg could not make the sample videos\n");
        return 1;
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: sampleportal [--make-videos DIR]\n");
        return 2;
    }
    const QString media = QCoreApplication::applicationDirPath() + QStringLiteral("/sample");
    if (!sample::hasVideos(media)) {
        std::fprintf(stderr, "sampleportal: no sample videos in %s\n",
                     media.toLocal8Bit().constData());
        return 1;
    }

#ifdef Q_OS_WIN
    // The front end that started it holds the other end of its input, which
    // closes when that program ends, however it ends.
    TestPortal portal;
    sample::serve(portal, media);
    std::printf("%s\n", portal.hostPort().toLatin1().constData());
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
#else
    // Signals are taken synchronously below, so block them before the server's threads start.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Started by a front end's --demo, it ends with that program even when
    // the program is killed and cannot stop it.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 0;

    TestPortal portal;
    sample::serve(portal, media);
    std::printf("%s\n", portal.hostPort().toLatin1().constData());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
#endif
}
