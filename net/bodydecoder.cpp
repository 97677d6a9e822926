#include "net/bodydecoder.h"

#include <algorithm>

#include <QIODevice>
#include <zlib.h>

namespace
{
// What one call to zlib may produce: the most memory a body ever holds here.
constexpr int outputChunk = 64 * 1024;
// What is held before it goes to the sink in one write. Every request in
// flight holds this much, and over HTTP/2 dozens are.
constexpr int heldBytes = 256 * 1024;
} // namespace

struct BodyDecoder::Inflater {
    z_stream stream{};
    bool ready = false;
    bool ended = false; // the packed stream is complete
    QByteArray output = QByteArray(outputChunk, Qt::Uninitialized);

    // 32 + 15: a gzip or a zlib header, told apart by the stream itself.
    Inflater() : ready(inflateInit2(&stream, 32 + 15) == Z_OK) {}
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
};

BodyDecoder::BodyDecoder(QIODevice *sink, qint64 maxBytes, QByteArray &held)
    : sink_(sink), maxBytes_(maxBytes), held_(held)
{
    held_.resize(0);
}

BodyDecoder::~BodyDecoder() = default;

Outcome BodyDecoder::setEncoding(const QByteArray &contentEncoding)
{
    const QByteArray coding = contentEncoding.trimmed().toLower();
    if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
        inflater_ = std::make_unique<Inflater>();
        if (!inflater_->ready)
            fail(QStringLiteral("无法解压应答"));
    } else if (!coding.isEmpty() && coding != "identity") {
        fail(QStringLiteral("不支持的内容编码：") + QString::fromLatin1(contentEncoding.left(100)));
    }
    return outcome();
}

Outcome BodyDecoder::outcome() const
{
    return error_.isEmpty() ? Outcome::success() : Outcome::failure(error_);
}

bool BodyDecoder::fail(const QString &why)
{
    if (error_.isEmpty())
        error_ = why;
    return false;
}

bool BodyDecoder::write(const char *data, qint64 size)
{
    if (keepLength_ >= 0) {
        const qint64 from = std::max<qint64>(0, keepOffset_ - position_);
        const qint64 to = std::min<qint64>(size, keepOffset_ + keepLength_ - position_);
        position_ += size;
        if (to <= from)
            return true;
        data += from;
        size = to - from;
    }
    if (!count(size))
        return false;
    held_.append(data, int(size));
    return held_.size() < heldBytes || flush();
}

bool BodyDecoder::count(qint64 size)
{
    if (maxBytes_ >= 0 && written_ + size > maxBytes_)
        return fail(QStringLiteral("应答超过%1字节").arg(maxBytes_));
    written_ += size;
    return true;
}

bool BodyDecoder::flush()
{
    if (!held_.isEmpty() && sink_->write(held_) != held_.size())
        return fail(QStringLiteral("无法写入（系统：%1）").arg(sink_->errorString()));
    held_.resize(0); // keeps the reserved buffer for the next bytes
    return true;
}

Outcome BodyDecoder::feed(QIODevice &from, qint64 size)
{
    if (error_.isEmpty())
        take(from, size);
    return outcome();
}

bool BodyDecoder::take(QIODevice &from, qint64 size)
{
    if (held_.capacity() < heldBytes)
        held_.reserve(heldBytes);
    if (inflater_ || keepLength_ >= 0) {
        const QByteArray piece = from.read(std::min<qint64>(size, heldBytes));
        received_ += piece.size();
        return unpack(piece.constData(), piece.size());
    }
    // A plain body kept whole goes straight into what is held.
    while (size > 0) {
        qint64 wanted = std::min<qint64>(size, heldBytes - held_.size());
        if (maxBytes_ >= 0 && written_ + wanted > maxBytes_)
            wanted = maxBytes_ - written_ + 1; // enough to know the cap is passed
        const int before = held_.size();
        held_.resize(before + int(wanted));
        const qint64 got = from.read(held_.data() + before, wanted);
        held_.resize(before + int(std::max<qint64>(got, 0)));
        if (got <= 0)
            return true;
        received_ += got;
        size -= got;
        if (!count(got))
            return false;
        if (held_.size() >= heldBytes && !flush())
            return false;
    }
    return true;
}

bool BodyDecoder::unpack(const char *data, qint64 size)
{
    if (!inflater_)
        return write(data, size);
    z_stream &z = inflater_->stream;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
        if (inflater_->ended) {
            if (z.avail_in == 0)
                return true;
            // gzip allows several members one after the other.
            if (inflateReset(&z) != Z_OK)
                return fail(QStringLiteral("无法解压应答"));
            inflater_->ended = false;
        }
        z.next_out = reinterpret_cast<Bytef *>(inflater_->output.data());
        z.avail_out = outputChunk;
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return fail(QStringLiteral("应答不是有效的压缩数据"));
        if (!write(inflater_->output.constData(), outputChunk - z.avail_out))
            return false;
        inflater_->ended = status == Z_STREAM_END;
        // A full buffer may leave more output waiting inside zlib.
        if ((z.avail_in == 0 && z.avail_out > 0) || status == Z_BUF_ERROR)
            return true;
    }
}

Outcome BodyDecoder::finish()
{
    if (error_.isEmpty() && flush() && !kept() && inflater_ && !inflater_->ended &&
        inflater_->stream.total_in > 0)
        fail(QStringLiteral("压缩的应答不完整"));
    return outcome();
}
