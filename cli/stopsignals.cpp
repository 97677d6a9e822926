#include "cli/stopsignals.h"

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

// Often enough that a stop feels immediate, rarely enough to cost nothing.
constexpr int pollMs = 50;
} // namespace

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop))
{
    caught = 0;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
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
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int StopSignals::received() const
{
    return caught;
}
