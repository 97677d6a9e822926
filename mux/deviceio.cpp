/*
 * Lets libav read and write an open QIODevice through static callbacks, whose opaque pointer leads
 * back to the object. A seek only records the position wanted; the next read or write moves the
 * device there and then advances the record by what was transferred. Device failures are kept as
 * an outcome for the caller, while libav sees just an error code.
 */
#include "mux/deviceio.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstdio>

Outcome unwritable(const QIODevice &device)
{
    return Outcome::failure(QStringLiteral("无法写入视频（系统：%1）").arg(device.errorString()));
}

DeviceIo::DeviceIo(QIODevice &device, bool writing, const std::atomic<bool> *stop, int bufferBytes)
    : device_(device), stop_(stop)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferBytes));
    if (buffer)
        context_ = avio_alloc_context(
            buffer, bufferBytes, writing, this, writing ? nullptr : &DeviceIo::readPacket,
            writing ? &DeviceIo::writePacket : nullptr, &DeviceIo::seekTo);
    // With no context to own it, the buffer is freed here; av_free accepts null.
    if (!context_)
        av_free(buffer);
}

DeviceIo::~DeviceIo()
{
    // The buffer is freed through the context because libav may have replaced the one allocated in
    // the constructor, and before the context, which does not free it.
    if (context_)
        av_freep(&context_->buffer);
    avio_context_free(&context_);
}

int DeviceIo::readPacket(void *opaque, uint8_t *data, int size)
{
    return static_cast<DeviceIo *>(opaque)->read(data, size);
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int DeviceIo::writePacket(void *opaque, const uint8_t *data, int size)
#else
int DeviceIo::writePacket(void *opaque, uint8_t *data, int size)
#endif
{
    return static_cast<DeviceIo *>(opaque)->write(data, size);
}

int64_t DeviceIo::seekTo(void *opaque, int64_t offset, int whence)
{
    return static_cast<DeviceIo *>(opaque)->seek(offset, whence);
}

bool DeviceIo::placed()
{
    // Another context on the same device may have moved it since the last call.
    if (device_.pos() == position_ || device_.seek(position_))
        return true;
    outcome_ = unwritable(device_);
    return false;
}

int DeviceIo::read(uint8_t *data, int size)
{
    // A stop leaves the outcome as it was, so it is not reported as a device failure.
    if (stopped())
        return AVERROR_EXIT;
    if (!placed())
        return AVERROR(EIO);
    const qint64 got = device_.read(reinterpret_cast<char *>(data), size);
    if (got < 0) {
        outcome_ =
            Outcome::failure(QStringLiteral("无法读回视频（系统：%1）").arg(device_.errorString()));
        return AVERROR(EIO);
    }
    if (got == 0)
        return AVERROR_EOF;
    position_ += got;
    return int(got);
}

int DeviceIo::write(const uint8_t *data, int size)
{
    if (stopped())
        return AVERROR_EXIT;
    if (!placed())
        return AVERROR(EIO);
    // A short write is a failure too, and the recorded position then stays put.
    if (device_.write(reinterpret_cast<const char *>(data), size) != size) {
        outcome_ = unwritable(device_);
        return AVERROR(EIO);
    }
    position_ += size;
    return size;
}

int64_t DeviceIo::seek(int64_t offset, int whence)
{
    // AVSEEK_FORCE is a flag that may be added to the mode. AVSEEK_SIZE asks for the size and
    // moves nothing.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return device_.size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += position_;
        break;
    case SEEK_END:
        offset += device_.size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    position_ = offset;
    return offset;
}
