// quorvel-cli: the lesson catalogue and downloads from a shell, no display needed.
#include "cli/cliargs.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "support/demoportal.h"
#include "support/eventloops.h"
#include "support/heapreuse.h"
#include "support/stopsignals.h"
#include "support/utf8locale.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char *argv[])
{
    keepFreedMemoryForReuse();
#ifdef Q_OS_WIN
    // Progress lines are UTF-8; the console shows them right only in that code page.
    SetConsoleOutputCP(CP_UTF8);
#endif
    // QCoreApplication takes up the locale and creates the event dispatcher in its constructor, so
    // this call and the next come before it.
    preferUtf8Locale();
    chooseEventLoops(GlibLoop::Nowhere);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    const CliParse parsed = parseCli(QCoreApplication::arguments());
    if (!parsed.error.isEmpty()) {
        errorLine(QStringLiteral("quorvel-cli: ") + parsed.error);
        errorLine(cliUsage());
        return ExitUsage;
    }
    if (parsed.showHelp) {
        std::fputs(cliHelp().toUtf8().constData(), stdout);
        return ExitDone;
    }
    if (parsed.showVersion) {
        std::printf("quorvel-cli %s\n", QUORVEL_VERSION);
        return ExitDone;
    }

    CliRequest request = parsed.request;
    // Set before anything of the run is written; help and version have returned by now and keep
    // standard output.
    if (request.command == CliRequest::Command::Sync)
        outputToErrors();
    // Declared outside the branch so that a started demo lives until main() returns, after
    // commands is destroyed.
    DemoPortal demo(QCoreApplication::applicationDirPath());
    if (request.demo) {
        if (!demo.start()) {
            errorLine(QStringLiteral("示例门户未能启动：") + demo.error());
            return ExitFailed;
        }
        request.settings.portalHost = demo.hostPort();
    }
    CliCommands commands(request);
    QObject::connect(&commands, &CliCommands::finished, &app, &QCoreApplication::exit);
    // Declared after commands, so it is destroyed first, while the object its callback refers to
    // still exists.
    StopSignals stopSignals([&commands] { commands.cancel(); });
    // Started from the event loop: QCoreApplication::exit() has no effect before exec() runs, so a
    // finished() sent straight from start() would be lost.
    QTimer::singleShot(0, &commands, &CliCommands::start);
    return stopSignals.exitCode(app.exec());
}
