#pragma once

#include "support/outcome.h"

#include <QEventLoop>
#include <QObject>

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

    // Runs until end() (at once when end() came first); cancelled when the
    // application ended the wait first: it is quitting.
    Outcome exec();
    // Ends the wait; safe to call from inside it or before it starts.
    void end();

private:
    QEventLoop loop_;
    bool ended_ = false;
};

// Starts a request object and waits for its `finished` signal, whose result
// is returned. When the wait ended first (the application is quitting, or the
// caller ended `wait`) the result is an empty one whose `outcome` is
// cancelled. Request objects emit nothing from inside their start(), so the
// answer cannot come before the wait.
template <typename Request, typename Answer, typename Start>
Answer waitForFinished(LocalWait &wait, Request *request, void (Request::*finished)(const Answer &),
                       Start start)
{
    Answer result;
    result.outcome = Outcome::cancellation();
    const QMetaObject::Connection done =
        QObject::connect(request, finished, [&](const Answer &answer) {
            result = answer;
            wait.end();
        });
    start();
    wait.exec();
    QObject::disconnect(done);
    return result;
}
