#pragma once

#include "mux/streamtypes.h"
#include "mux/tssegment.h"
#include "support/outcome.h"

#include <QFile>
#include <QList>
#include <QVector>
#include <functional>

struct AVIOContext;

// The segment files read one after another as one stream: MPEG-TS segments,
// or fMP4 ones after their initialization section, for the demuxer,
// without a joined copy. The demuxer's read callback gets a libav error code
// when reading stops early; outcome() says why. Remembers where each segment
// starts in the stream, so that a packet can be traced to its segment.
class SegmentStream
{
public:
    // Asked, when given, before segment `index` (from 0) is read; cancelled
    // stops the stream.
    using Ready = std::function<Outcome(int index)>;

    SegmentStream(const QList<TsSegment> &segments, const Ready &ready);
    ~SegmentStream();
    SegmentStream(const SegmentStream &) = delete;
    SegmentStream &operator=(const SegmentStream &) = delete;

    enum class Kind { Unknown, Ts, Fmp4 };
    // What the segments hold, known from the first one, which is opened
    // (waiting until it is ready) when it is not yet. Every later segment is
    // of the same kind. Unknown when the first cannot be read or is neither.
    Kind kind();
    // What one segment file, open for reading, holds, told from its first bytes.
    static Kind kindOf(QFile &file);

    // The reading context over the stream, owned by this object; null when
    // it could not be made.
    AVIOContext *context() const { return context_; }

    // The segment that holds byte `position` of the stream.
    int segmentAt(qint64 position) const;

    // The first segment (from 0) whose program tables give a stream another
    // type than before; -1 while none has.
    int typeChangeAt() const { return typeChangeAt_; }

    // The first segment (from 0) of a transport stream that holds bytes out
    // of step with its packets, which the demuxer skips without a word; -1
    // while none has.
    int outOfStepAt() const { return outOfStepAt_; }

    // Why reading stopped early: failed when a file cannot be read or is not
    // of the first one's kind, cancelled when `ready` was; done otherwise,
    // also while reading goes on.
    Outcome outcome() const { return outcome_; }

private:
    static int readPacket(void *opaque, uint8_t *buffer, int size);
    int read(uint8_t *buffer, int size);
    int openNext();
    void checkStep(const uint8_t *data, qint64 size);
    Outcome unreadable() const;

    const QList<TsSegment> &segments_;
    Ready ready_;
    AVIOContext *context_ = nullptr;
    QFile file_;
    int current_ = -1;
    Kind kind_ = Kind::Unknown;
    QVector<qint64> starts_;
    qint64 total_ = 0;
    StreamTypes types_;
    int typeChangeAt_ = -1;
    qint64 nextPacket_ = -1; // where the next packet starts in the stream
    int outOfStepAt_ = -1;
    Outcome outcome_;
};
