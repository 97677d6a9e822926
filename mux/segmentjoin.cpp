#include "mux/segmentjoin.h"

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

bool SegmentJoin::open()
{
    const Outcome opened = video_.open(path_, tag_);
    if (opened.ok())
        return true;
    error_ = opened.cause;
    return false;
}

bool SegmentJoin::add(int index, const QString &cacheFile)
{
    waiting_.insert(index, cacheFile);
    for (auto next = waiting_.find(next_); next != waiting_.end(); next = waiting_.find(next_)) {
        const QString path = next.value();
        waiting_.erase(next);
        if (!append(path))
            return false;
        ++next_;
    }
    return true;
}

bool SegmentJoin::commit()
{
    if (!waiting_.isEmpty()) {
        error_ = QStringLiteral("无法写入文件 %1：缺少第%2个分段").arg(path_).arg(next_ + 1);
        return false;
    }
    const Outcome committed = video_.commit(path_);
    if (committed.ok())
        return true;
    error_ = committed.cause;
    return false;
}

bool SegmentJoin::append(const QString &cacheFile)
{
    const qint64 start = size_;
    if (!copy(cacheFile))
        return false;
    startWriteback(start, size_ - start);
    return true;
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

bool SegmentJoin::copy(const QString &cacheFile)
{
    QFile segment(cacheFile);
    if (!segment.open(QIODevice::ReadOnly)) {
        error_ = unreadable(segment);
        return false;
    }
    if (kernelCopy_) {
        // Whatever the buffered copy left in Qt's buffer goes first.
        if (!video_.device().flush())
            return writeFailed(video_.device().errorString());
        qint64 copied = 0;
        if (!copyInKernel(segment.handle(), segment.size(), &copied))
            return false;
        size_ += copied;
        if (copied == segment.size())
            return true;
        // The system would not copy (any more): the rest goes through a buffer.
        if (!segment.seek(copied)) {
            error_ = unreadable(segment);
            return false;
        }
    }
    if (!copyBuffered(segment)) {
        if (error_.isEmpty())
            error_ = unreadable(segment);
        return false;
    }
    return true;
}

// Copies what it can; when the system offers no such copy for these files,
// turns the kernel copy off and leaves the rest to the buffered one.
bool SegmentJoin::copyInKernel(int from, qint64 size, qint64 *copied)
{
#ifdef Q_OS_LINUX
    off64_t in = 0;
    // At the video's end, whatever the descriptor's own offset: the buffered
    // copy seeks there itself.
    off64_t out = size_;
    while (in < size) {
        if (stopped())
            return false;
        const ssize_t n =
            ::copy_file_range(from, &in, video_.device().handle(), &out,
                              static_cast<size_t>(std::min<qint64>(size - in, kernelChunk)), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL &&
            errno != EBADF)
            return writeFailed(QString::fromLocal8Bit(std::strerror(errno)));
        kernelCopy_ = false;
        break;
    }
    *copied = in;
    return true;
#else
    Q_UNUSED(from)
    Q_UNUSED(size)
    kernelCopy_ = false;
    *copied = 0;
    return true;
#endif
}

bool SegmentJoin::copyBuffered(QFile &segment)
{
    if (buffer_.isEmpty())
        buffer_.resize(copyChunk);
    if (video_.device().pos() != size_ && !video_.device().seek(size_))
        return writeFailed(video_.device().errorString());
    for (;;) {
        if (stopped())
            return false;
        const qint64 read = segment.read(buffer_.data(), copyChunk);
        if (read < 0)
            return false;
        if (read == 0)
            return true;
        if (video_.device().write(buffer_.constData(), read) != read)
            return writeFailed(video_.device().errorString());
        size_ += read;
    }
}

bool SegmentJoin::writeFailed(const QString &why)
{
    error_ = QStringLiteral("无法写入文件 %1（系统：%2）").arg(path_, why);
    return false;
}

QString SegmentJoin::unreadable(const QFile &segment)
{
    return QStringLiteral("无法读取缓存文件 %1（系统：%2）")
        .arg(segment.fileName(), segment.errorString());
}

bool SegmentJoin::stopped()
{
    if (!stop_ || !*stop_)
        return false;
    error_ = QStringLiteral("已取消");
    return true;
}
