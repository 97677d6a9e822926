/*
 * Turns the command line and two environment variables into settings, answers errors, help and
 * version requests at once, and otherwise stores the settings and runs the window until its event
 * loop ends.
 */
#include "app/mywindow.h"
#include "support/settings.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const SettingsParse parsed =
        parseSettings(arguments, QString::fromLocal8Bit(qgetenv("QUORVEL_PORTAL")),
                      QString::fromLocal8Bit(qgetenv("QUORVEL_TIMEOUT")));
    // Answered before the toolkit starts, so they work without a display.
    if (!parsed.error.isEmpty()) {
        // An error outranks a help or version request; its help text goes to stderr, leaving
        // stdout empty.
        std::fprintf(stderr, "quorvel: %s\n%s", parsed.error.toLocal8Bit().constData(),
                     helpText().toLocal8Bit().constData());
        return 2;
    }
    if (parsed.showHelp) {
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parsed.showVersion) {
        std::printf("quorvel %s\n", QUORVEL_VERSION);
        return 0;
    }
    setCurrentSettings(parsed.settings);

    QApplication app(argc, argv);
    MyWindow window;
    window.show();
    return app.exec();
}
