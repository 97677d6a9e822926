#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Tells when a window is being closed and when the user clicks or types in
// it, without the window handling those events itself. `onClose` says
// whether the window may close now; when not, the close is refused.
class WindowWatcher : public QObject
{
public:
    WindowWatcher(QWidget *window, std::function<bool()> onClose, std::function<void()> onInput);

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    QWidget *window_;
    std::function<bool()> onClose_;
    std::function<void()> onInput_;
};
