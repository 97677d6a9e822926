#include "support/console.h"
#include "support/demoportal.h"
#include "support/eventloops.h"
#include "support/heapreuse.h"
#include "support/settings.h"
#include "support/stopsignals.h"
#include "support/utf8locale.h"
#include "window/displaycheck.h"
#include "window/formfont.h"
#include "window/formscale.h"
#include "window/mywindow.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char *argv[])
{
    keepFreedMemoryForReuse();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const SettingsParse parsed = parseSettings(arguments, QProcessEnvironment::systemEnvironment());
    // Answered before the toolkit starts, so they work without a display.
    if (!parsed.error.isEmpty()) {
        // UTF-8, as every line the program writes.
        std::fprintf(stderr, "quorvel: %s\n%s", parsed.error.toUtf8().constData(),
                     helpText().toUtf8().constData());
        return 2;
    }
    if (parsed.showHelp) {
        std::fputs(helpText().toUtf8().constData(), stdout);
        return 0;
    }
    if (parsed.showVersion) {
        std::printf("quorvel %s\n", QUORVEL_VERSION);
        return 0;
    }
    Settings settings = parsed.settings;
#ifdef Q_OS_WIN
    // Progress lines are UTF-8; the console shows them right only in that code page.
    SetConsoleOutputCP(CP_UTF8);
#endif

    if (!displayAvailable(QProcessEnvironment::systemEnvironment(), arguments)) {
        std::fprintf(stderr, "%s\n", noDisplayLine().toLocal8Bit().constData());
        return 1;
    }
    scaleFormToDesktopDpi();
    preferUtf8Locale();
    chooseEventLoops(GlibLoop::MainThreadOnly);
    QApplication app(argc, argv);
    // Desktops match the window to its menu entry by this name (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvel.Quorvel"));
    DemoPortal demo(QCoreApplication::applicationDirPath());
    if (parsed.demo) {
        if (!demo.start()) {
            std::fprintf(
                stderr, "%s\n",
                (QStringLiteral("示例门户未能启动：") + demo.error()).toLocal8Bit().constData());
            return 1;
        }
        settings.portalHost = demo.hostPort();
    }
    chooseFormFont();
    MyWindow window(settings);
    // Said once the window is there, so that its details hold it too.
    if (parsed.demo)
        consoleLine(QStringLiteral("示例门户在 %1 运行，命令行可用 quorvel-cli --portal %1 访问")
                        .arg(demo.hostPort()),
                    ConsoleKind::Note);
    // The package only recommends the fonts. Without them the Chinese shows
    // as boxes, on screen and maybe on the terminal: the notice says it in
    // English as well, in the status bar and on standard error.
    if (!formTextsHaveFont()) {
        const QString notice =
            QStringLiteral("没有能显示窗口中文的字体，请安装 Debian 软件包 fonts-noto-cjk 或 "
                           "fonts-arphic-uming / No font shows the window's Chinese text: install "
                           "the Debian package fonts-noto-cjk or fonts-arphic-uming");
        std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData());
        window.statusbar->showMessage(notice);
    }
    window.show();
    // A signal closes the window as the user would: the plan stops, the
    // cache is emptied and the lock released.
    StopSignals stopSignals([&window] { window.close(); });
    return stopSignals.exitCode(app.exec());
}
