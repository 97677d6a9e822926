#include "window/displaycheck.h"

bool displayAvailable(const QProcessEnvironment &environment, const QStringList &arguments)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const int platformArgument = arguments.indexOf(QStringLiteral("-platform"));
    QString platforms = platformArgument >= 0
                            ? arguments.value(platformArgument + 1)
                            : environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (platforms.isEmpty())
        platforms = QStringLiteral("xcb");
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty() ||
        !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return true;
    // "wayland;xcb", "vnc:size=800x600": the plugin names, tried in turn.
    for (const QString &platform : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = platform.section(QLatin1Char(':'), 0, 0);
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return true;
    }
    return false;
#else
    Q_UNUSED(environment)
    Q_UNUSED(arguments)
    return true;
#endif
}

QString noDisplayLine()
{
    return QStringLiteral("quorvel: 窗口需要图形界面，没有图形界面时请用 quorvel-cli / quorvel "
                          "needs a graphical session; quorvel-cli works without one");
}
