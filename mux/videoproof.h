#pragma once

#include "mux/tssegment.h"
#include "support/outcome.h"

#include <QList>
#include <QString>

// What a written video holds: an MP4 file (a remux, or fMP4 fragments joined
// after their initialization section) or a transport stream joined byte for
// byte.
enum class VideoContainer { Mp4, Ts };

// One segment of the lesson as its playlist gives it, in playlist order.
struct ExpectedSegment {
    double seconds = 0;         // its #EXTINF time; 0: unknown
    bool discontinuity = false; // a new encode starts here
    // Its bytes in a joined transport stream, so that a fault found at a
    // place in the file names its segment exactly; -1: unknown.
    qint64 bytes = -1;
};

// What the video must hold to be the lesson.
struct VideoExpectation {
    VideoContainer container = VideoContainer::Mp4;
    // The streams as the first segment set them, plus a separate audio
    // rendition muxed in.
    int videoStreams = 0;
    int audioStreams = 0;
    QList<ExpectedSegment> segments;
};

// How the proof of a video ended.
struct VideoProof {
    // Done when the video is the lesson whole; failed with what is wrong in
    // the user's words.
    Outcome outcome;
    // The segment (from 0) the fault points to, fetched again before the
    // lesson fails; -1 when none can be named.
    int segment = -1;
};

// Reads the video at `path` back without decoding (an MP4 file by its index,
// a transport stream by its packet and PES headers) and holds it to
// `expected`: the streams of each kind; every track as long as the playlist's
// time, within half a second for each encode; timestamps that only go
// forward, but for one restart at each new encode, with no gap longer than a
// segment; a transport stream in step from its first packet to its last,
// with no stream changing its type and no more bytes of stuffing than of
// audio and video.
VideoProof proveVideo(const QString &path, const VideoExpectation &expected);

// The audio and video streams of one segment file (a transport stream, or an
// fMP4 initialization section), as a lesson's first segment sets them.
struct SegmentStreams {
    Outcome outcome; // failed when the file cannot be read as either
    int video = 0;
    int audio = 0;
};
SegmentStreams streamsOfSegment(const QString &path);

// The proof of the video at `path` made of a lesson's segment files `files`
// (in playlist order, its initialization sections among them): it holds the
// streams the first file sets, each media segment's time as the playlist
// gives it, and for a transport stream each segment's bytes. Its `segment`
// is an index of `files`.
VideoProof proveLessonVideo(const QString &path, VideoContainer container,
                            const QList<TsSegment> &files);
