/*
 * Feeds libavformat a list of segment files as one continuous byte stream. libavformat calls
 * readPacket, which passes to read; that takes bytes from the open file and turns to openNext
 * whenever none is open. openNext asks the ready callback, checks the file's format and notes
 * where the segment starts. Transport stream bytes also go through checkStep and StreamTypes,
 * which rely on getting them in stream order. The segment list is held by reference and must
 * outlive the object.
 */
#include "mux/segmentstream.h"

#include "mux/tspacket.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <QtEndian>
#include <algorithm>

namespace
{
constexpr int bufferSize = 1024 * 1024;

// Every transport stream packet starts with the sync byte; sync bytes in step
// tell a segment from an error page or another container. A segment may
// begin inside a packet that the one before it began.
bool looksLikeTs(QFile &file)
{
    const QByteArray head = file.peek(3 * tsPacket);
    return firstPacketAt(reinterpret_cast<const unsigned char *>(head.constData()), head.size()) >=
           0;
}

// An initialization section or a fragment of fMP4 starts with one of these
// boxes.
bool looksLikeIso(QFile &file)
{
    static const QList<QByteArray> firstBoxes = {"ftyp", "styp", "moov", "moof",
                                                 "sidx", "emsg", "prft"};
    const QByteArray head = file.peek(8);
    if (head.size() < 8)
        return false;
    // A size of 1 announces a 64-bit size after the type; otherwise the size includes the 8 header
    // bytes, so 2 to 7 cannot be a box.
    const quint32 size = qFromBigEndian<quint32>(head.constData());
    return (size == 1 || size >= 8) && firstBoxes.contains(head.mid(4, 4));
}
} // namespace

SegmentStream::SegmentStream(const QList<TsSegment> &segments, const Ready &ready)
    : segments_(segments), ready_(ready)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    if (buffer)
        context_ = avio_alloc_context(buffer, bufferSize, 0, this, &SegmentStream::readPacket,
                                      nullptr, nullptr);
    if (!context_)
        av_free(buffer);
}

SegmentStream::~SegmentStream()
{
    // libavformat may have replaced the buffer given at construction, so the one the context holds
    // now is freed, and first, since freeing the context leaves it behind.
    if (context_)
        av_freep(&context_->buffer);
    avio_context_free(&context_);
}

int SegmentStream::segmentAt(qint64 position) const
{
    // With starts 0, 1000 and 3000, position 1000 gives segment 1 and 999 gives 0. With no starts
    // yet the result is held at 0.
    const auto after = std::upper_bound(starts_.cbegin(), starts_.cend(), position);
    return std::max(int(after - starts_.cbegin()) - 1, 0);
}

SegmentStream::Kind SegmentStream::kind()
{
    if (current_ < 0 && openNext() < 0)
        return Kind::Unknown;
    return kind_;
}

int SegmentStream::readPacket(void *opaque, uint8_t *buffer, int size)
{
    return static_cast<SegmentStream *>(opaque)->read(buffer, size);
}

int SegmentStream::read(uint8_t *buffer, int size)
{
    for (;;) {
        if (!file_.isOpen()) {
            if (const int status = openNext(); status < 0)
                return status;
        }
        const qint64 got = file_.read(reinterpret_cast<char *>(buffer), size);
        if (got < 0) {
            outcome_ = unreadable();
            return AVERROR(EIO);
        }
        if (got > 0) {
            // total_ must still be the stream position of buffer[0] here, so it grows only after
            // the check.
            if (kind_ == Kind::Ts)
                checkStep(buffer, got);
            total_ += got;
            if (kind_ == Kind::Ts) {
                types_.feed(reinterpret_cast<const char *>(buffer), got);
                if (typeChangeAt_ < 0 && types_.changed())
                    typeChangeAt_ = current_;
            }
            return int(got);
        }
        // No bytes left ends this file only; the loop opens the next. One call thus never mixes
        // two segments, and current_ names the source of its bytes.
        file_.close();
    }
}

// The sync byte at every packet start, from the stream's first whole packet
// on: a segment may go on with a packet the one before began, but bytes that
// no packet holds are junk.
void SegmentStream::checkStep(const uint8_t *data, qint64 size)
{
    if (outOfStepAt_ >= 0)
        return;
    if (nextPacket_ < 0) {
        const int first = firstPacketAt(data, size);
        if (first < 0)
            return;
        nextPacket_ = total_ + first;
    }
    // Packets may straddle two reads: 1000 bytes from position 0 are checked at 0, 188 and so on
    // to 940, and nextPacket_ stays at 1128, index 128 of the next read.
    for (; nextPacket_ < total_ + size; nextPacket_ += tsPacket) {
        if (data[nextPacket_ - total_] != tsSync) {
            outOfStepAt_ = current_;
            return;
        }
    }
}

SegmentStream::Kind SegmentStream::kindOf(QFile &file)
{
    return looksLikeTs(file) ? Kind::Ts : looksLikeIso(file) ? Kind::Fmp4 : Kind::Unknown;
}

int SegmentStream::openNext()
{
    if (current_ + 1 >= segments_.size())
        return AVERROR_EOF;
    // Asked before current_ moves on, so after a refusal another read asks for the same segment
    // again.
    if (ready_) {
        const Outcome ready = ready_(current_ + 1);
        if (!ready.ok()) {
            outcome_ = ready;
            return AVERROR_EXIT;
        }
    }
    ++current_;
    file_.setFileName(segments_.at(current_).path);
    if (!file_.open(QIODevice::ReadOnly)) {
        outcome_ = unreadable();
        return AVERROR(EIO);
    }
    const Kind kind = kindOf(file_);
    if (kind == Kind::Unknown || (kind_ != Kind::Unknown && kind != kind_)) {
        outcome_ = Outcome::failure(
            kind_ == Kind::Fmp4
                ? QStringLiteral("第%1个分段不是与第一个分段同样的fMP4分段").arg(current_ + 1)
                : QStringLiteral("第%1个分段不是MPEG传输流").arg(current_ + 1));
        file_.close();
        return AVERROR_INVALIDDATA;
    }
    kind_ = kind;
    starts_ << total_;
    types_.newSegment();
    return 0;
}

Outcome SegmentStream::unreadable() const
{
    return Outcome::failure(QStringLiteral("无法读取缓存文件 %1（系统：%2）")
                                .arg(file_.fileName(), file_.errorString()));
}
