#pragma once

#include <QList>
#include <QString>
#include <functional>

class QIODevice;

// One MPEG-TS segment file of a lesson, in playlist order.
struct TsSegment {
    QString path;
    bool discontinuity = false; // the playlist starts a new encode here
};

// Asked before each segment is read; false stops the remux.
using RemuxGoOn = std::function<bool()>;

// Copies the video and audio of the segments, read in order straight from
// their files, into an MP4 file written to `out` (open for writing, seekable,
// empty), without re-encoding. The index (moov) comes before the media data,
// so the file plays while it downloads. Timestamps keep rising across
// separate encodes: a marked discontinuity, or timestamps that go back or jump
// far ahead, continue from where the previous segment ended.
// Returns an empty string on success, otherwise why the lesson cannot be an
// MP4 file (what is in `out` is then of no use).
QString remuxToMp4(const QList<TsSegment> &segments, QIODevice &out, const RemuxGoOn &goOn = {});
