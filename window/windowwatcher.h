#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Tells when a window is being closed and when the user clicks or types in
// it, without the window handling those events itself.
class WindowWatcher : public QObject
{
public:
    WindowWatcher(QWidget *window, std::function<void()> onClose, std::function<void()> onInput);

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    QWidget *window_;
    std::function<void()> onClose_;
    std::function<void()> onInput_;
};
