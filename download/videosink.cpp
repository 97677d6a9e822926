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

VideoFile::Check VideoSink::proofOf(VideoContainer container, const QList<TsSegment> &segments)
{
    return [this, container, segments](const QString &temporaryPath) {
        const VideoProof proof = proveLessonVideo(temporaryPath, container, segments);
        faulty_ = proof.segment;
        failedProof_ = !proof.outcome.ok();
        // A cancel that came while the video was read back: it does not
        // take its name.
        if (cancelled_)
            return Outcome::cancellation();
        return proof.outcome;
    };
}
