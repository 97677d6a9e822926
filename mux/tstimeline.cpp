#include "mux/tstimeline.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>

namespace
{
// The MPEG-TS clock, in which the timeline's own figures count.
constexpr AVRational tsClock = {1, 90000};
// Consecutive packets of one track within an encode are a frame or so
// apart; a leap beyond this is a new encode.
constexpr qint64 maxLeap = 90000;
// A new encode's tracks all start within this many packets of its first.
constexpr int maxHeld = 256;
} // namespace

TsTimeline::TsTimeline(const QVector<AVRational> &timeBases, const QList<bool> &discontinuities,
                       Sink sink)
    : discontinuities_(discontinuities), sink_(std::move(sink))
{
    for (const AVRational &timeBase : timeBases)
        tracks_.append(Track{timeBase});
}

TsTimeline::~TsTimeline()
{
    for (Held &held : held_)
        av_packet_free(&held.packet);
}

bool TsTimeline::leaps(const Track &track, qint64 dts) const
{
    return track.seen && (dts <= track.lastDts ||
                          av_rescale_q(dts - track.lastDts, track.timeBase, tsClock) > maxLeap);
}

// Where the timeline stands: the latest end of any track so far.
qint64 TsTimeline::end() const
{
    qint64 latest = 0;
    for (const Track &track : tracks_)
        if (track.seen)
            latest = std::max(latest, track.end);
    return latest;
}

bool TsTimeline::everyTrackHeld() const
{
    for (int k = 0; k < tracks_.size(); ++k) {
        const bool held = std::any_of(held_.cbegin(), held_.cend(),
                                      [k](const Held &h) { return h.packet->stream_index == k; });
        if (!held)
            return false;
    }
    return true;
}

Outcome TsTimeline::push(AVPacket *packet, int segment)
{
    const Track &track = tracks_.at(packet->stream_index);
    if (packet->dts == AV_NOPTS_VALUE)
        packet->dts = packet->pts;
    if (packet->dts == AV_NOPTS_VALUE) {
        // Nothing places a packet without time before its track has any.
        if (!track.seen) {
            av_packet_free(&packet);
            return Outcome::success();
        }
        packet->dts = track.lastDts + track.lastDuration;
    }
    if (packet->pts == AV_NOPTS_VALUE)
        packet->pts = packet->dts;

    if (segment > segment_) {
        // A new encode starts where the playlist marks one (in this segment
        // or in one before it that began no packet) or where the track's time
        // jumps; the one before is placed first. A segment that goes on with
        // the encode leaves its placing as it is.
        int marked = -1;
        for (int k = segment_ + 1; k <= segment; ++k)
            if (discontinuities_.value(k))
                marked = k;
        // Segments that brought no packet yet (an initialization section)
        // leave the placing of the very start to the next.
        const bool unplaced = settling_ && held_.isEmpty();
        if (!unplaced && (marked >= 0 || leaps(track, packet->dts))) {
            if (settling_)
                if (const Outcome settled = settle(); !settled.ok()) {
                    av_packet_free(&packet);
                    return settled;
                }
            encode_ = marked >= 0 ? marked : segment;
            settling_ = true;
        }
        segment_ = segment;
    }
    // The demuxer hands over a frame once it sees the next one begin, which
    // may be segments later: it keeps the shift of its own encode.
    if (segment < encode_)
        return pass(packet, shiftOf(segment));
    if (!settling_)
        return pass(packet, offset_);
    held_.append(Held{packet, av_rescale_q(packet->pts, track.timeBase, tsClock)});
    if (held_.size() >= maxHeld || everyTrackHeld())
        return settle();
    return Outcome::success();
}

qint64 TsTimeline::shiftOf(int segment) const
{
    auto after = encodes_.upperBound(segment);
    return after == encodes_.cbegin() ? offset_ : (--after).value();
}

Outcome TsTimeline::finish()
{
    return settling_ ? settle() : Outcome::success();
}

// The held packets open a new encode: its earliest presentation goes where
// the timeline stands.
Outcome TsTimeline::settle()
{
    settling_ = false;
    if (held_.isEmpty())
        return Outcome::success();
    qint64 earliest = held_.first().start;
    for (const Held &held : held_)
        earliest = std::min(earliest, held.start);
    offset_ = end() - earliest;
    encodes_.insert(encode_, offset_);
    Outcome passed;
    for (Held &held : held_) {
        if (passed.ok())
            passed = pass(held.packet, offset_);
        else
            av_packet_free(&held.packet);
    }
    held_.clear();
    return passed;
}

Outcome TsTimeline::pass(AVPacket *packet, qint64 offset)
{
    Track &track = tracks_[packet->stream_index];
    qint64 shift = av_rescale_q(offset, tsClock, track.timeBase);
    if (track.seen && packet->dts + shift <= track.lastOut) {
        // A frame of an earlier encode that comes after the next one began
        // (its stream ended there) has no place left; a track that goes back
        // within an encode is nudged forward. The file needs rising
        // decoding times.
        if (offset != offset_) {
            av_packet_free(&packet);
            return Outcome::success();
        }
        shift = track.lastOut + 1 - packet->dts;
    }
    const qint64 out = packet->dts + shift;
    if (packet->duration > 0)
        track.lastDuration = packet->duration;
    else if (track.seen)
        track.lastDuration = out - track.lastOut;
    track.seen = true;
    track.lastDts = packet->dts;
    track.lastOut = out;
    packet->dts = out;
    packet->pts += shift;
    track.end = std::max<qint64>(
        track.end, av_rescale_q(packet->pts + track.lastDuration, track.timeBase, tsClock));
    const Outcome passed = sink_(packet);
    av_packet_free(&packet);
    return passed;
}
