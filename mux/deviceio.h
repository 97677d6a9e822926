#pragma once

#include "support/outcome.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QIODevice>
#include <atomic>

// A device as libav reads or writes it, through a context of its own: the
// file is reached through the device already open, so that no part of its
// name is ever taken for a protocol or an option. Written, with seeks back to
// fill in box sizes, or read. Each context keeps its own position in the one
// device, so two may share it. Once `stop` is set (from any thread), each
// read or write fails.
class DeviceIo
{
public:
    DeviceIo(QIODevice &device, bool writing, const std::atomic<bool> *stop = nullptr,
             int bufferBytes = 1024 * 1024);
    ~DeviceIo();
    DeviceIo(const DeviceIo &) = delete;
    DeviceIo &operator=(const DeviceIo &) = delete;

    // Null when there was no memory for it.
    AVIOContext *context() const { return context_; }
    // Done, or why the device could not be read or written; libav gets an
    // error code.
    Outcome outcome() const { return outcome_; }

private:
    static int readPacket(void *opaque, uint8_t *data, int size);
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    // From libavformat 61 on, the write callback gets a read-only buffer.
    static int writePacket(void *opaque, const uint8_t *data, int size);
#else
    static int writePacket(void *opaque, uint8_t *data, int size);
#endif
    static int64_t seekTo(void *opaque, int64_t offset, int whence);

    bool stopped() const
    {
        return stop_ && *stop_;
    }
    bool placed();
    int read(uint8_t *data, int size);
    int write(const uint8_t *data, int size);
    int64_t seek(int64_t offset, int whence);

    QIODevice &device_;
    const std::atomic<bool> *stop_;
    AVIOContext *context_ = nullptr;
    qint64 position_ = 0;
    Outcome outcome_;
};

// Closes an input libav opened, for a unique_ptr.
struct InputCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};

// The video cannot be written to `device`, in the system's words.
Outcome unwritable(const QIODevice &device);
