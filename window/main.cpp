#include "support/settings.h"
#include "support/stopsignals.h"
#include "window/formfont.h"
#include "window/mywindow.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const SettingsParse parsed = parseSettings(arguments, QProcessEnvironment::systemEnvironment());
    // Answered before the toolkit starts, so they work without a display.
    if (!parsed.error.isEmpty()) {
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
#ifdef Q_OS_WIN
    // Progress lines are UTF-8; the console shows them right only in that code page.
    SetConsoleOutputCP(CP_UTF8);
#endif

    pinFormDpi();
    QApplication app(argc, argv);
    // Desktops match the window to its menu entry by this name (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvel.Quorvel"));
    chooseFormFont();
    MyWindow window;
    window.show();
    // A signal closes the window as the user would: the plan stops, the
    // cache is emptied and the lock released.
    StopSignals stopSignals([&window] { window.close(); });
    return stopSignals.exitCode(app.exec());
}
