#pragma once

#include <QEventLoop>
#include <optional>

// Starts an operation that reports once through the callback it is given, and
// runs a local event loop until it has. Nullopt when the loop was ended from
// outside first: the application is quitting.
template <typename Result, typename Start> std::optional<Result> waitFor(Start start)
{
    QEventLoop loop;
    std::optional<Result> result;
    start([&](const Result &answer) {
        result = answer;
        loop.quit();
    });
    if (!result)
        loop.exec();
    return result;
}
