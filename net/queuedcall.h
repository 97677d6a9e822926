#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

// Runs fn from the event loop, once the current signal has returned, unless
// the owner has moved on to another request meanwhile (its generation changed).
template <typename Fn> void callLaterUnlessStale(QObject *context, const int &generation, Fn fn)
{
    QMetaObject::invokeMethod(
        context,
        [&generation, then = generation, fn = std::move(fn)] {
            if (generation == then)
                fn();
        },
        Qt::QueuedConnection);
}
