#include "window/windowwatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

WindowWatcher::WindowWatcher(QWidget *window, std::function<bool()> onClose,
                             std::function<void()> onInput)
    : QObject(window), window_(window), onClose_(std::move(onClose)), onInput_(std::move(onInput))
{
    // Input goes to the widget under the pointer or with the focus, so it is
    // watched application-wide and kept to this window's widgets.
    QCoreApplication::instance()->installEventFilter(this);
}

bool WindowWatcher::eventFilter(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        if (receiver == window_ && !onClose_()) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
        if (receiver->isWidgetType() && static_cast<QWidget *>(receiver)->window() == window_)
            onInput_();
        break;
    default:
        break;
    }
    return false;
}
