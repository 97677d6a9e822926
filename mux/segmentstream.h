#pragma once

#include "mux/mp4remux.h"
#include "mux/streamtypes.h"

#include <QFile>
#include <QVector>
#include <functional>

struct AVIOContext;

// The segment files read one after another as one stream, for the demuxer,
// without a joined copy. Remembers where each segment starts in the stream,
// so that a packet can be traced to its segment.
class SegmentStream
{
public:
    // Asked, when given, before segment `index` (from 0) is read; false
    // stops the stream.
    using Ready = std::function<bool(int index)>;

    SegmentStream(const QList<TsSegment> &segments, const Ready &ready);
    ~SegmentStream();
    SegmentStream(const SegmentStream &) = delete;
    SegmentStream &operator=(const SegmentStream &) = delete;

    // The reading context over the stream, owned by this object; null when
    // it could not be made.
    AVIOContext *context() const { return context_; }

    // The segment that holds byte `position` of the stream.
    int segmentAt(qint64 position) const;

    // The first segment (from 0) whose program tables give a stream another
    // type than before; -1 while none has.
    int typeChangeAt() const { return typeChangeAt_; }

    // Why reading stopped early: a file that cannot be read or is not MPEG-TS,
    // or "已取消" (cancelled); empty otherwise.
    QString error() const { return error_; }

private:
    static int readPacket(void *opaque, uint8_t *buffer, int size);
    int read(uint8_t *buffer, int size);
    int openNext();
    QString unreadable() const;

    const QList<TsSegment> &segments_;
    Ready ready_;
    AVIOContext *context_ = nullptr;
    QFile file_;
    int current_ = -1;
    QVector<qint64> starts_;
    qint64 total_ = 0;
    StreamTypes types_;
    int typeChangeAt_ = -1;
    QString error_;
};
