#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Whether an X server answers at `display` (a DISPLAY value).
bool xServerAnswers(const QString &display);

// Whether the window can have a screen: false when every platform plugin
// Qt would try (QT_QPA_PLATFORM, or -platform among `arguments`; X11 when
// none is named) needs a display server and none is there: neither DISPLAY
// nor WAYLAND_DISPLAY names one, or DISPLAY names one that does not answer
// (`answers`) and no Wayland display is named. Plugins that need none
// (offscreen, vnc, ...) and other systems always pass. Asked before the
// application object, which would otherwise abort.
bool displayAvailable(const QProcessEnvironment &environment, const QStringList &arguments,
                      bool (*answers)(const QString &display) = xServerAnswers);

// The one line said instead of starting without a display.
QString noDisplayLine();
