/*
 * Decides, before a Qt application object exists, whether the window could open at all.
 * displayAvailable accepts a usable display first and otherwise looks for a platform plugin that
 * needs none. The probe is passed in as a function, with xServerAnswers as the default.
 */
#include "window/displaycheck.h"

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <xcb/xcb.h>
#endif

bool xServerAnswers(const QString &display)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // xcb_connect does not return null on failure: the error is read from the connection, which
    // must be disconnected in either case.
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool answered = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answered;
#else
    Q_UNUSED(display)
    return true;
#endif
}

bool displayAvailable(const QProcessEnvironment &environment, const QStringList &arguments,
                      bool (*answers)(const QString &display))
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The argument wins over the environment. When -platform is the last argument, value() gives
    // an empty string and xcb is assumed.
    const int platformArgument = arguments.indexOf(QStringLiteral("-platform"));
    QString platforms = platformArgument >= 0
                            ? arguments.value(platformArgument + 1)
                            : environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (platforms.isEmpty())
        platforms = QStringLiteral("xcb");
    // A display that is named but does not answer would make Qt abort.
    const QString display = environment.value(QStringLiteral("DISPLAY"));
    // The probe runs only for a named DISPLAY; a Wayland display only has to be named.
    if ((!display.isEmpty() && answers(display)) ||
        !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return true;
    // "wayland;xcb", "vnc:size=800x600": the plugin names, tried in turn.
    for (const QString &platform : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // "vnc:size=800x600" gives "vnc", which passes; "wayland;xcb" has no plugin that does.
        const QString name = platform.section(QLatin1Char(':'), 0, 0);
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return true;
    }
    return false;
#else
    Q_UNUSED(environment)
    Q_UNUSED(arguments)
    Q_UNUSED(answers)
    return true;
#endif
}

QString noDisplayLine()
{
    return QStringLiteral("quorvel: 窗口需要图形界面，没有图形界面时请用 quorvel-cli / quorvel "
                          "needs a graphical session; quorvel-cli works without one");
}
