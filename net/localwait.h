#pragma once

#include <QEventLoop>
#include <QObject>
#include <optional>

// A wait inside the caller: the event loop runs until end() or until the
// application quits, so the window repaints and requests go on meanwhile.
// This is the only nested event loop of the program, and an exception to its
// rule that work runs in the event loop and reports by signals: it serves the
// short requests that are synchronous by design, because the calls that make
// them return their answer: the portal requests of the window's controller and
// of the command line's listings (PortalClient), and the window controller's
// check_down. A download never waits here; it runs in the event loop.
//
// User input is held during the wait (clicks, keys, and the window manager's
// close, which Qt counts as input) until the wait ends, so no handler can
// start in the middle of a request; a request ends within its time-out.
class LocalWait
{
public:
    LocalWait() = default;
    LocalWait(const LocalWait &) = delete;
    LocalWait &operator=(const LocalWait &) = delete;

    // Runs until end() (at once when end() came first); false when the
    // application ended the wait first: it is quitting.
    bool exec();
    // Ends the wait; safe to call from inside it or before it starts.
    void end();

private:
    QEventLoop loop_;
    bool ended_ = false;
};

// Starts a request object and waits for its `finished` signal, whose result
// is returned. Nullopt when the wait ended first: the application is quitting,
// or the caller ended `wait` (a cancel). Request objects emit nothing from
// inside their start(), so the answer cannot come before the wait.
template <typename Request, typename Result, typename Start>
std::optional<Result> waitForFinished(LocalWait &wait, Request *request,
                                      void (Request::*finished)(const Result &), Start start)
{
    std::optional<Result> result;
    const QMetaObject::Connection done =
        QObject::connect(request, finished, [&](const Result &answer) {
            result = answer;
            wait.end();
        });
    start();
    wait.exec();
    QObject::disconnect(done);
    return result;
}
