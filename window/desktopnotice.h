#pragma once

#include <QString>

// A desktop notification (freedesktop notifications over the session bus),
// sent without waiting for an answer. Where no session bus or no
// notification service runs, nothing happens.
void notifyDesktop(const QString &summary, const QString &body);
