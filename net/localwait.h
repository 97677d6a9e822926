#pragma once

#include <QEventLoop>
#include <QObject>
#include <optional>

// A wait inside the caller: the event loop runs until end() or until the
// application quits, so the window repaints and requests go on meanwhile.
// This is the only nested event loop of the program; it serves the two places
// that are synchronous by design: a portal request for its caller, and the
// download that runs inside the download button's handler.
//
// Which input may run during the wait:
// - Held: no user input at all (clicks, keys, and the window manager's close,
//   which Qt counts as input). It waits until the wait ends, so no handler
//   can start in the middle of a portal request; a request ends within its
//   time-out.
// - Passes: every event, user input included, so the window stays closable
//   during a download, which may last hours; closing it cancels the download.
//   Whatever a handler could do to disturb the running download is disabled
//   by the window while it runs.
class LocalWait
{
public:
    enum class Input { Held, Passes };

    explicit LocalWait(Input input) : input_(input) {}
    LocalWait(const LocalWait &) = delete;
    LocalWait &operator=(const LocalWait &) = delete;

    // Runs until end() (at once when end() came first); false when the
    // application ended the wait first: it is quitting.
    bool exec();
    // Ends the wait; safe to call from inside it or before it starts.
    void end();

private:
    QEventLoop loop_;
    Input input_;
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
