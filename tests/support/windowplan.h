#pragma once

#include "window/mywindow.h"

#include <QCoreApplication>
#include <QEventLoop>

// The download button starts a plan and returns; this waits, as long as the
// plan takes, until the plan has ended (at once when none started).
inline void waitForPlan(const MyWindow &window)
{
    while (window.downloading())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
