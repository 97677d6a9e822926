/*
 * Sets one Qt variable to limit GLib's loops, unless either variable is already set, even to
 * nothing.
 */
#include "support/eventloops.h"

#include <QByteArray>
#include <QtGlobal>

void chooseEventLoops(GlibLoop glib)
{
    if (qEnvironmentVariableIsSet("QT_NO_GLIB") || qEnvironmentVariableIsSet("QT_NO_THREADED_GLIB"))
        return;
    qputenv(glib == GlibLoop::Nowhere ? "QT_NO_GLIB" : "QT_NO_THREADED_GLIB",
            QByteArrayLiteral("1"));
}
