// Serves the files of one folder over HTTP on 127.0.0.1 as /lesson/<name>,
// held in memory so that the disk stays out of the figures, each answer after
// DELAY_MS (a stand-in for a distant server). Prints the port, then serves
// until it is killed.
//
// Usage: quorvel_bench_server FOLDER [DELAY_MS]
#include "testportal/testportal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: quorvel_bench_server FOLDER [DELAY_MS]\n");
        return 2;
    }
    const int delayMs = argc == 3 ? std::atoi(argv[2]) : 0;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QHash<QByteArray, TestPortal::Answer> files;
    for (const QString &name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray type =
            name.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t";
        TestPortal::Answer answer = TestPortal::ok(file.readAll(), type);
        answer.delayMs = delayMs;
        files.insert("/lesson/" + name.toUtf8(), answer);
    }
    TestPortal portal(false);
    portal.setFallback(
        [&files](const TestPortal::Request &request) -> std::optional<TestPortal::Answer> {
            const auto found = files.constFind(request.path);
            if (found == files.constEnd())
                return std::nullopt;
            return *found;
        });
    std::printf("%d\n", portal.port());
    std::fflush(stdout);
    return app.exec();
}
