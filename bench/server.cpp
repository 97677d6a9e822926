// Serves the files of one folder over HTTP on 127.0.0.1 as /lesson/<name>,
// held in memory so that the disk stays out of the figures. Prints the port,
// then serves until it is killed.
#include "tests/support/testportal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel_bench_server FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QHash<QByteArray, TestPortal::Answer> files;
    for (const QString &name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray type =
            name.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t";
        files.insert("/lesson/" + name.toUtf8(), TestPortal::ok(file.readAll(), type));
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
