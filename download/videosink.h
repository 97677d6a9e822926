#pragma once

#include <QString>

// Where the segments of one lesson become its video. The fetch hands in each
// segment as soon as its cache file is complete, in any order, then either
// finishes the video or abandons it.
class VideoSink
{
public:
    virtual ~VideoSink() = default;

    // Makes ready to write the video; false when it cannot be written.
    virtual bool open() = 0;
    // The cache file of segment `index` (from 0) is complete. False gives the
    // lesson up.
    virtual bool segmentIn(int index) = 0;
    // Every segment is in: the video is written and takes its name. False
    // when it cannot be, or when abandoned meanwhile.
    virtual bool finish() = 0;
    // Ends the work at once, also while finish() waits: no video is left
    // and an earlier file of its name stays as it was.
    virtual void abandon() = 0;

    // After a false: a console line saying why; empty when abandoned.
    virtual QString error() const = 0;
    // After finish(): the video's path, its name telling what it holds
    // (".mp4" for an MP4 file, ".ts" for a transport stream).
    virtual QString path() const = 0;
};
