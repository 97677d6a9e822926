#include "mux/segmentjoin.h"

#include "support/diskroom.h"
#include "support/fileentry.h"

#include <QFile>
#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
// The buffered copy goes through this much at a time, whatever a segment's size.
constexpr qint64 copyChunk = 1 << 20;
// The system copies this much at most between two looks at the stop flag.
constexpr qint64 kernelChunk = 64 << 20;
} // namespace

SegmentJoin::SegmentJoin(const QString &videoPath, const QString &tag) : path_(videoPath), tag_(tag)
{
}

Outcome SegmentJoin::open()
{
    return video_.open(path_, tag_);
}

Outcome SegmentJoin::add(int index, const QString &cacheFile)
{
    waiting_.insert(index, cacheFile);
    for (auto next = waiting_.find(next_); next != waiting_.end(); next = waiting_.find(next_)) {
        const QString path = next.value();
        waiting_.erase(next);
        if (const Outcome appended = append(path); !appended.ok())
            return appended;
        ++next_;
    }
    return Outcome::success();
}

Outcome SegmentJoin::commit(const VideoFile::Check &check)
{
    if (!waiting_.isEmpty())
        return Outcome::failure(
            QStringLiteral("无法写入文件 %1：缺少第%2个分段").arg(path_).arg(next_ + 1));
    return video_.commit(path_, check);
}

Outcome SegmentJoin::append(const QString &cacheFile)
{
    const qint64 start = size_;
    if (const Outcome copied = copy(cacheFile); !copied.ok())
        return copied;
    startWriteback(start, size_ - start);
    return Outcome::success();
}

// The safe save flushes the whole video to the disk when it takes its name;
// what is written out on the way in leaves that flush little to wait for.
void SegmentJoin::startWriteback(qint64 offset, qint64 length)
{
#ifdef Q_OS_LINUX
    if (video_.device().flush())
        ::sync_file_range(video_.device().handle(), offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(offset)
    Q_UNUSED(length)
#endif
}

Outcome SegmentJoin::copy(const QString &cacheFile)
{
    QFile segment(cacheFile);
    if (!segment.open(QIODevice::ReadOnly))
        return unreadable(segment);
    if (kernelCopy_) {
        // Whatever the buffered copy left in Qt's buffer goes first.
        if (!video_.device().flush())
            return writeFailed(video_.device().errorString());
        qint64 copied = 0;
        if (const Outcome inKernel = copyInKernel(segment.handle(), segment.size(), &copied);
            !inKernel.ok())
            return inKernel;
        size_ += copied;
        if (copied == segment.size())
            return Outcome::success();
        // The system would not copy (any more): the rest goes through a buffer.
        if (!segment.seek(copied))
            return unreadable(segment);
    }
    return copyBuffered(segment);
}

// Copies what it can; when the system offers no such copy for these files,
// turns the kernel copy off and leaves the rest to the buffered one.
Outcome SegmentJoin::copyInKernel(int from, qint64 size, qint64 *copied)
{
#ifdef Q_OS_LINUX
    off64_t in = 0;
    // At the video's end, whatever the descriptor's own offset: the buffered
    // copy seeks there itself.
    off64_t out = size_;
    while (in < size) {
        if (stopped())
            return Outcome::cancellation();
        const ssize_t n =
            ::copy_file_range(from, &in, video_.device().handle(), &out,
                              static_cast<size_t>(std::min<qint64>(size - in, kernelChunk)), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL &&
            errno != EBADF)
            return errno == ENOSPC ? diskFull(path_)
                                   : writeFailed(QString::fromLocal8Bit(std::strerror(errno)));
        kernelCopy_ = false;
        break;
    }
    *copied = in;
    return Outcome::success();
#else
    Q_UNUSED(from)
    Q_UNUSED(size)
    kernelCopy_ = false;
    *copied = 0;
    return Outcome::success();
#endif
}

Outcome SegmentJoin::copyBuffered(QFile &segment)
{
    if (buffer_.isEmpty())
        buffer_.resize(copyChunk);
    if (video_.device().pos() != size_ && !video_.device().seek(size_))
        return writeFailed(video_.device().errorString());
    for (;;) {
        if (stopped())
            return Outcome::cancellation();
        const qint64 read = segment.read(buffer_.data(), copyChunk);
        if (read < 0)
            return unreadable(segment);
        if (read == 0)
            return Outcome::success();
        if (video_.device().write(buffer_.constData(), read) != read)
            return writeFailed(video_.device().errorString());
        size_ += read;
    }
}

Outcome SegmentJoin::writeFailed(const QString &why)
{
    return video_.device().diskFull() ? diskFull(path_) : cannotWrite(path_, why);
}

Outcome SegmentJoin::unreadable(const QFile &segment)
{
    return Outcome::failure(QStringLiteral("无法读取缓存文件 %1（系统：%2）")
                                .arg(segment.fileName(), segment.errorString()));
}

bool SegmentJoin::stopped() const
{
    return stop_ && *stop_;
}
