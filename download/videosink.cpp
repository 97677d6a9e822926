#include "download/videosink.h"

VideoSink::VideoSink()
{
    report_.setSingleShot(true);
    report_.setInterval(0);
    connect(&report_, &QTimer::timeout, this, [this] {
        reported_ = true;
        emit finished(outcome_);
    });
}

void VideoSink::cancel()
{
    if (cancelled_ || reported_)
        return;
    cancelled_ = true;
    stopWork();
    report(Outcome::cancellation());
}

void VideoSink::report(const Outcome &outcome)
{
    if (reported_)
        return;
    outcome_ = cancelled_ ? Outcome::cancellation() : outcome;
    report_.start();
}
