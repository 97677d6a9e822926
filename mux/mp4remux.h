#pragma once

#include "mux/tssegment.h"
#include "mux/videotags.h"
#include "support/outcome.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

class QIODevice;

// How a remux is fed and stopped; both may be left out.
struct RemuxControl {
    // Asked before segment `index` (from 0) is read; it may wait until the
    // segment has arrived. Cancelled stops the remux: it is cancelled.
    std::function<Outcome(int index)> ready;
    // Set (from any thread) to stop the remux at the next packet or block:
    // it is cancelled.
    const std::atomic<bool> *stop = nullptr;
};

// What a remux made of the segments.
struct RemuxResult {
    // Done when `out` holds the MP4 file; failed with why the lesson cannot
    // be one (what is in `out` is then of no use); cancelled when stopped.
    Outcome outcome;
    // Audio or video packets came out of the segments: joined as they are,
    // they still make a video.
    bool media = false;
};

// Copies the video and audio of the segments, read in order straight from
// their files, into an MP4 file written to `out` (open for reading and
// writing, seekable, empty), without re-encoding, in one pass. The index
// (moov) comes in front of the media data, so the file plays while it
// downloads: written into room kept for it when `out` is a file and the
// segments give their playing time, otherwise moved there at the end (and
// when the index outgrows its room, the pass is made again that way). Timestamps keep rising across
// separate encodes: a marked discontinuity, or timestamps that go back or jump far ahead, continue
// from where the previous segment ended. A change of codec that one track cannot hold, or a stream
// that has no track to go to, fails the remux rather than lose packets.
// The file carries `tags` as its metadata.
RemuxResult remuxToMp4(const QList<TsSegment> &segments, QIODevice &out,
                       const RemuxControl &control = {}, const VideoTags &tags = {});
