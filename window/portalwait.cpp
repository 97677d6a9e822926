/*
 * Marks a slow wait from a one-shot timer, which can fire only if events are processed during the
 * wait; the destructor undoes the marks only when show() has run.
 */
#include "window/portalwait.h"

#include <QApplication>
#include <QStatusBar>

PortalWait::PortalWait(QStatusBar *statusBar)
    : statusBar_(statusBar), before_(statusBar->currentMessage())
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { show(); });
    timer_.start(momentMs);
}

PortalWait::~PortalWait()
{
    if (!shown_)
        return;
    // Override cursors stack; this removes the one show() pushed.
    QApplication::restoreOverrideCursor();
    statusBar_->showMessage(before_);
}

void PortalWait::show()
{
    shown_ = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    statusBar_->showMessage(QStringLiteral("正在等待门户应答…"));
}
