#pragma once

#include "support/outcome.h"

#include <QList>
#include <QMap>
#include <QVector>
#include <functional>

extern "C" {
#include <libavutil/rational.h>
}

struct AVPacket;

// Makes the timestamps of a run of segments one rising timeline whose
// presentation starts at zero. Within an encode the segments' own timestamps run on; where a new
// encode starts (a discontinuity the playlist marks, or timestamps that go
// back or leap ahead), the segment is shifted to start where the previous
// one ended; its frames keep their distances. The first packets of such a segment are held until
// every track has shown its first timestamp, so that no track starts before that end.
class TsTimeline
{
public:
    // Receives each packet, retimed. Anything but done is what push or finish
    // then reports; the packets held with the refused one are dropped.
    using Sink = std::function<Outcome(AVPacket *packet)>;

    // `timeBases` holds the time base of each track (the packets'
    // stream_index), which the packets' times count in; `discontinuities` tells for each segment
    // whether the playlist marks one before it.
    TsTimeline(const QVector<AVRational> &timeBases, const QList<bool> &discontinuities, Sink sink);
    ~TsTimeline();
    TsTimeline(const TsTimeline &) = delete;
    TsTimeline &operator=(const TsTimeline &) = delete;

    // Takes over `packet` (its references) from segment `segment`; done, or
    // what the sink reported of a packet passed on meanwhile.
    Outcome push(AVPacket *packet, int segment);
    // Passes on what is still held; call after the last packet.
    Outcome finish();

private:
    // Decoding times in the track's time base; the end in clock units.
    struct Track {
        AVRational timeBase;
        bool seen = false;
        qint64 lastDts = 0; // as the segment had it
        qint64 lastOut = 0; // as passed on
        qint64 lastDuration = 0;
        qint64 end = 0; // where its latest frame ends, as passed on
    };
    struct Held {
        AVPacket *packet;
        qint64 start; // presentation time in clock units, as the segment had it
    };

    bool leaps(const Track &track, qint64 dts) const;
    // The shift of the encode that segment `segment` is part of.
    qint64 shiftOf(int segment) const;
    qint64 end() const;
    bool everyTrackHeld() const;
    Outcome settle();
    Outcome pass(AVPacket *packet, qint64 offset);

    QVector<Track> tracks_;
    QList<bool> discontinuities_;
    Sink sink_;
    int segment_ = 0;           // the newest segment a packet came from
    int encode_ = 0;            // the first segment of the newest encode
    qint64 offset_ = 0;         // the shift of the newest encode, in clock units
    QMap<int, qint64> encodes_; // each placed encode's first segment and its shift
    bool settling_ = true;      // the very start is placed like a new encode, at zero
    QList<Held> held_;
};
