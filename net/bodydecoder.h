#pragma once

#include "support/outcome.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QIODevice;

// Turns an HTTP body as it comes off the wire into the bytes it stands for,
// piece by piece, and writes them to a sink. A gzip or deflate body is
// unpacked here rather than by the HTTP client, so that the cap counts the
// unpacked bytes as they are made: a small packed body that would unpack to
// gigabytes is stopped at the cap with at most one buffer in memory.
// Bytes reach the sink in writes of up to 256 KiB rather than one per
// piece off the wire: a system call per small piece costs more than the copy.
class BodyDecoder
{
public:
    // `maxBytes` caps the bytes written to `sink`; negative: no cap. What is
    // held waits in `held`, a buffer the caller keeps from one body to the
    // next so that its memory is not mapped afresh for each.
    BodyDecoder(QIODevice *sink, qint64 maxBytes, QByteArray &held);
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder &) = delete;
    BodyDecoder &operator=(const BodyDecoder &) = delete;

    // The answer's Content-Encoding; a failure for one that is not
    // understood. Call before the first piece.
    Outcome setEncoding(const QByteArray &contentEncoding);
    // Takes up to `size` bytes of the body as received from `from`; a
    // failure once anything went wrong.
    Outcome feed(QIODevice &from, qint64 size);
    // The body has ended, or every byte to keep is in: what is held goes to
    // the sink. A failure when that fails or a packed body was cut short.
    Outcome finish();
    // Of the unpacked body only `length` bytes from `offset` go to the sink
    // (and count towards the cap); the rest is dropped. Call before the
    // first piece.
    void keepOnly(qint64 offset, qint64 length)
    {
        keepOffset_ = offset;
        keepLength_ = length;
    }
    // Every byte to keep has been written; the rest of the body is not needed.
    bool kept() const { return keepLength_ >= 0 && written_ == keepLength_; }

    // Bytes of the body taken in, as they came off the wire.
    qint64 received() const { return received_; }
    // Bytes of the result, held or written.
    qint64 written() const { return written_; }

private:
    struct Inflater;
    // The first failure, kept: once one happened, nothing more is taken in.
    Outcome outcome() const;
    bool take(QIODevice &from, qint64 size);
    bool fail(const QString &why);
    bool write(const char *data, qint64 size);
    // Counts `size` more bytes of the result; false past the cap.
    bool count(qint64 size);
    bool unpack(const char *data, qint64 size);
    bool flush();

    QIODevice *sink_;
    qint64 maxBytes_;
    qint64 received_ = 0;
    qint64 written_ = 0;
    QByteArray &held_;    // written, not yet in the sink
    qint64 position_ = 0; // unpacked bytes passed, kept or not
    qint64 keepOffset_ = 0;
    qint64 keepLength_ = -1; // -1: all
    QString error_;
    std::unique_ptr<Inflater> inflater_;
};
