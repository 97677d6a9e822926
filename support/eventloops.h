#pragma once

// Where GLib's event loop runs instead of Qt's own. Qt's own loop wakes a
// thread once for however many events were posted to it meanwhile; GLib's
// is woken once per event. A download posts an event or two to the main
// thread for every few kilobytes Qt's network thread receives, and over TLS
// those wake-ups made a lesson's system calls ten times as many. Called
// before the application object exists, since Qt reads the choice from the
// environment as it makes each thread's loop; a choice the environment
// already makes (QT_NO_GLIB, QT_NO_THREADED_GLIB) is kept. The programs this
// one starts inherit it, which changes nothing for them but Qt's loops.
enum class GlibLoop {
    Nowhere,
    // The desktop's own dialogs (GTK's folder chooser) run in the main
    // thread on GLib's loop and would not answer on Qt's.
    MainThreadOnly,
};
void chooseEventLoops(GlibLoop glib);
