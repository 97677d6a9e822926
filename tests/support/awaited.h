#pragma once

#include <QEventLoop>
#include <QObject>
#include <optional>

// Runs an asynchronous step to its end: `start` starts it, and what its
// `finished` signal carries is returned. The test waits in a local loop
// meanwhile, as long as the step takes (CTest's time-out bounds it).
template <typename Sender, typename Result, typename Start>
Result awaitFinished(Sender *sender, void (Sender::*finished)(const Result &), Start start)
{
    std::optional<Result> result;
    QEventLoop loop;
    const QMetaObject::Connection done =
        QObject::connect(sender, finished, &loop, [&](const Result &answer) {
            result = answer;
            loop.quit();
        });
    start();
    if (!result)
        loop.exec();
    QObject::disconnect(done);
    return result.value_or(Result());
}

// The same for a signal that carries nothing.
template <typename Sender, typename Start>
void awaitFinished(Sender *sender, void (Sender::*finished)(), Start start)
{
    bool done = false;
    QEventLoop loop;
    const QMetaObject::Connection connection = QObject::connect(sender, finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    start();
    if (!done)
        loop.exec();
    QObject::disconnect(connection);
}
