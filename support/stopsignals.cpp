#include "support/stopsignals.h"

#include <csignal>

namespace
{
// Only this flag is touched inside the handler; the event loop looks at it.
volatile std::sig_atomic_t caught = 0;

extern "C" void onSignal(int signal)
{
    caught = signal;
    std::signal(signal, SIG_DFL);
}

const int stopping[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

// Often enough that a stop feels immediate, rarely enough to cost nothing.
constexpr int pollMs = 50;
} // namespace

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop))
{
    caught = 0;
    for (const int signal : stopping)
        std::signal(signal, onSignal);
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (caught == 0 || stopped_)
            return;
        stopped_ = true;
        poll_.stop();
        onStop_();
    });
    poll_.start(pollMs);
}

StopSignals::~StopSignals()
{
    for (const int signal : stopping)
        std::signal(signal, SIG_DFL);
}

int StopSignals::exitCode(int code) const
{
    return caught != 0 ? 128 + caught : code;
}
