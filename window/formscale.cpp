#include "window/formscale.h"

#include <QList>
#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <cstdlib>
#include <xcb/xcb.h>
#endif

namespace
{
constexpr double formDpi = 96;
// Beyond what any screen asks for; a larger value is a mistake, not a wish.
constexpr double maxDpi = 960;

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// The X server's resource database (the root window's RESOURCE_MANAGER), as
// xrdb and the desktops' settings daemons set it; empty without an X display.
QByteArray xResources()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QByteArray();
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    QByteArray resources;
    if (!xcb_connection_has_error(connection)) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        // Up to 1 MiB of resources, in 4-byte units.
        const xcb_get_property_cookie_t cookie = xcb_get_property(
            connection, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 18);
        if (xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
            resources = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    return resources;
}
#endif
} // namespace

double resourceDpi(const QByteArray &resources)
{
    for (const QByteArray &line : resources.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "Xft.dpi")
            continue;
        bool number = false;
        const double dpi = line.mid(colon + 1).trimmed().toDouble(&number);
        return number && dpi > 0 && dpi <= maxDpi ? dpi : 0;
    }
    return 0;
}

double formScale(double dpi)
{
    return dpi > formDpi ? dpi / formDpi : 1;
}

void scaleFormToDesktopDpi()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Windows and macOS scale by their own means; X servers report what
    // their screen size suggests (Xvfb 100), unless Xft.dpi says what the
    // desktop wants.
    bool number = false;
    double asked = qEnvironmentVariable("QT_FONT_DPI").toDouble(&number);
    if (!number || asked <= 0 || asked > maxDpi)
        asked = resourceDpi(xResources());
    // Smaller text than the form's fits as it is.
    if (asked <= 0 || asked > formDpi)
        qputenv("QT_FONT_DPI", "96");
    const double scale = formScale(asked);
    if (scale > 1 && qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", QByteArray::number(scale, 'g', 4));
#endif
}
