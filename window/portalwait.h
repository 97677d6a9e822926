#pragma once

#include <QString>
#include <QTimer>

class QStatusBar;

// Held over a portal request the window waits for: once it has taken longer
// than a moment, the cursor turns busy and the status bar says
// "正在等待门户应答…"; both go back when the wait ends.
class PortalWait
{
public:
    explicit PortalWait(QStatusBar *statusBar);
    ~PortalWait();
    PortalWait(const PortalWait &) = delete;
    PortalWait &operator=(const PortalWait &) = delete;

    // Shorter waits pass unmarked, so a quick answer does not flicker.
    static constexpr int momentMs = 300;

private:
    void show();

    QStatusBar *statusBar_;
    QString before_;
    QTimer timer_;
    bool shown_ = false;
};
