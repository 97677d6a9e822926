#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Whether the window can have a screen: false when every platform plugin
// Qt would try (QT_QPA_PLATFORM, or -platform among `arguments`; X11 when
// none is named) needs a display server and neither DISPLAY nor
// WAYLAND_DISPLAY names one. Plugins that need none (offscreen, vnc, ...)
// and other systems always pass. Asked before the application object, which
// would otherwise abort.
bool displayAvailable(const QProcessEnvironment &environment, const QStringList &arguments);

// The one line said instead of starting without a display.
QString noDisplayLine();
