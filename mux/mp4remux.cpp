#include "mux/mp4remux.h"

#include "mux/segmentstream.h"
#include "mux/tstimeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <QHash>
#include <QIODevice>
#include <QThread>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>

namespace
{
constexpr int bufferSize = 64 * 1024;

// From libavformat 61 on, the write callback gets a read-only buffer.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using AvioWriteBuffer = const uint8_t *;
#else
using AvioWriteBuffer = uint8_t *;
#endif

// libav reports the cause of a failure in its log. The remux on this thread
// keeps the last error line there as the reason, and nothing of its log
// reaches the console; libav's other callers log as usual.
thread_local QString *logError = nullptr;

void keepLogError(void *object, int level, const char *format, va_list arguments)
{
    if (!logError) {
        av_log_default_callback(object, level, format, arguments);
        return;
    }
    if (level > AV_LOG_ERROR)
        return;
    char line[512];
    int prefix = 1;
    av_log_format_line(object, level, format, arguments, line, sizeof line, &prefix);
    *logError = QString::fromUtf8(line).trimmed();
}

// libav's log of this thread goes to `lastError` while this lives.
class LogCapture
{
public:
    explicit LogCapture(QString *lastError)
    {
        static const bool installed = (av_log_set_callback(keepLogError), true);
        Q_UNUSED(installed)
        logError = lastError;
    }
    ~LogCapture() { logError = nullptr; }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
};

// Where the muxer writes: the output device, or nowhere when only the size of
// the result is wanted. The muxer seeks back to fill in box sizes and the index.
class Mp4Sink
{
public:
    explicit Mp4Sink(QIODevice *device) : device_(device)
    {
        auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
        if (buffer)
            context_ = avio_alloc_context(buffer, bufferSize, 1, this, nullptr,
                                          &Mp4Sink::writePacket, &Mp4Sink::seekTo);
        if (!context_)
            av_free(buffer);
    }
    ~Mp4Sink()
    {
        if (context_)
            av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
    Mp4Sink(const Mp4Sink &) = delete;
    Mp4Sink &operator=(const Mp4Sink &) = delete;

    AVIOContext *context() const { return context_; }
    qint64 size() const { return size_; }
    QString error() const { return error_; }

private:
    static int writePacket(void *opaque, AvioWriteBuffer data, int size)
    {
        return static_cast<Mp4Sink *>(opaque)->write(data, size);
    }
    static int64_t seekTo(void *opaque, int64_t offset, int whence)
    {
        return static_cast<Mp4Sink *>(opaque)->seek(offset, whence);
    }

    int write(const uint8_t *data, int size)
    {
        if (device_ && device_->write(reinterpret_cast<const char *>(data), size) != size) {
            error_ = QStringLiteral("无法写入视频（系统：%1）").arg(device_->errorString());
            return AVERROR(EIO);
        }
        position_ += size;
        size_ = std::max(size_, position_);
        return size;
    }

    int64_t seek(int64_t offset, int whence)
    {
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size_;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += position_;
            break;
        case SEEK_END:
            offset += size_;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0 || (device_ && !device_->seek(offset)))
            return AVERROR(EIO);
        position_ = offset;
        return offset;
    }

    QIODevice *device_;
    AVIOContext *context_ = nullptr;
    qint64 position_ = 0;
    qint64 size_ = 0;
    QString error_;
};

struct InputCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct OutputCloser {
    void operator()(AVFormatContext *context) const { avformat_free_context(context); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

bool isAudioOrVideo(const AVStream *stream)
{
    const AVMediaType type = stream->codecpar->codec_type;
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
}

// One pass over the segments into `sink`. With `reservedIndex` zero the index
// goes after the media data and `indexSize` tells its size; otherwise that
// much room is left for it before the media data.
class RemuxPass
{
public:
    // A set `stop` ends the pass at the next packet.
    RemuxPass(const QList<TsSegment> &segments, const SegmentStream::Ready &ready,
              const std::atomic<bool> *stop, Mp4Sink &sink)
        : segments_(segments), log_(&logged_), stream_(segments, ready), stop_(stop), sink_(sink)
    {
    }

    QString run(qint64 reservedIndex, qint64 *indexSize)
    {
        const int status = remux(reservedIndex, indexSize);
        if (!stream_.error().isEmpty())
            return stream_.error();
        if (!sink_.error().isEmpty())
            return sink_.error();
        if (stopped())
            return QStringLiteral("已取消");
        if (status >= 0)
            return reason_;
        QString why = logged_;
        if (why.isEmpty()) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(status, text, sizeof text);
            why = QString::fromUtf8(text);
        }
        return QStringLiteral("无法读写媒体数据（libav：%1）").arg(why);
    }

private:
    int remux(qint64 reservedIndex, qint64 *indexSize)
    {
        if (!stream_.context() || !sink_.context())
            return AVERROR(ENOMEM);
        if (const int status = openInput(); status < 0)
            return status;
        if (const int status = openOutput(reservedIndex); status < 0 || !reason_.isEmpty())
            return status;
        QList<bool> discontinuities;
        for (const TsSegment &segment : segments_)
            discontinuities << segment.discontinuity;
        QVector<AVRational> timeBases;
        for (unsigned k = 0; k < output_->nb_streams; ++k)
            timeBases << output_->streams[k]->time_base;
        TsTimeline timeline(timeBases, discontinuities,
                            [this](AVPacket *packet) { return write(packet); });
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        if (!packet)
            return AVERROR(ENOMEM);
        QHash<int, int> segments; // of each track's latest packet
        int status = 0;
        while ((status = av_read_frame(input_.get(), packet.get())) >= 0) {
            if (stopped())
                return AVERROR_EXIT;
            const int track = trackOf(packet->stream_index);
            if (track < 0) {
                av_packet_unref(packet.get());
                continue;
            }
            AVPacket *taken = av_packet_alloc();
            if (!taken)
                return AVERROR(ENOMEM);
            av_packet_move_ref(taken, packet.get());
            av_packet_rescale_ts(taken, input_->streams[taken->stream_index]->time_base,
                                 output_->streams[track]->time_base);
            // Frames split from one payload (several sound frames in one
            // PES packet) carry no position; they are from the payload's segment.
            if (taken->pos >= 0)
                segments[track] = stream_.segmentAt(taken->pos);
            taken->stream_index = track;
            if (const int pushed = timeline.push(taken, segments.value(track)); pushed < 0)
                return pushed;
        }
        if (status != AVERROR_EOF)
            return status;
        if (!stream_.error().isEmpty())
            return AVERROR(EIO);
        if ((status = timeline.finish()) < 0)
            return status;
        // What the muxer still holds for interleaving goes out before the index.
        if ((status = av_interleaved_write_frame(output_.get(), nullptr)) < 0)
            return status;
        const qint64 mediaEnd = avio_tell(output_->pb);
        if ((status = av_write_trailer(output_.get())) < 0)
            return status;
        avio_flush(output_->pb);
        if (output_->pb->error < 0)
            return output_->pb->error;
        if (indexSize)
            *indexSize = sink_.size() - mediaEnd;
        return 0;
    }

    int openInput()
    {
        AVFormatContext *input = avformat_alloc_context();
        if (!input)
            return AVERROR(ENOMEM);
        input->pb = stream_.context();
        int status = avformat_open_input(&input, nullptr, av_find_input_format("mpegts"), nullptr);
        if (status < 0)
            return status;
        input_.reset(input);
        status = avformat_find_stream_info(input, nullptr);
        return status < 0 ? status : 0;
    }

    int openOutput(qint64 reservedIndex)
    {
        AVFormatContext *output = nullptr;
        int status = avformat_alloc_output_context2(&output, nullptr, "mp4", nullptr);
        if (status < 0)
            return status;
        output_.reset(output);
        output->pb = sink_.context();
        for (unsigned k = 0; k < input_->nb_streams; ++k) {
            const AVStream *in = input_->streams[k];
            if (!isAudioOrVideo(in)) {
                tracks_.append(-1);
                continue;
            }
            const AVCodecID codec = in->codecpar->codec_id;
            if (avformat_query_codec(output->oformat, codec, FF_COMPLIANCE_NORMAL) != 1) {
                reason_ = QStringLiteral("MP4文件不能容纳%1%2")
                              .arg(QString::fromUtf8(avcodec_get_name(codec)),
                                   in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                                       ? QStringLiteral("视频")
                                       : QStringLiteral("音频"));
                return 0;
            }
            AVStream *out = avformat_new_stream(output, nullptr);
            if (!out)
                return AVERROR(ENOMEM);
            if ((status = avcodec_parameters_copy(out->codecpar, in->codecpar)) < 0)
                return status;
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            tracks_.append(out->index);
        }
        if (output->nb_streams == 0) {
            reason_ = QStringLiteral("分段中没有视频或音频");
            return 0;
        }
        AVDictionary *options = nullptr;
        if (reservedIndex > 0)
            av_dict_set_int(&options, "moov_size", reservedIndex, 0);
        status = avformat_write_header(output, &options);
        av_dict_free(&options);
        return status < 0 ? status : 0;
    }

    // The output track of an input stream; a stream that a new encode brings
    // joins the first track of its kind and codec.
    int trackOf(int streamIndex)
    {
        while (tracks_.size() <= streamIndex) {
            const AVStream *in = input_->streams[tracks_.size()];
            int track = -1;
            for (unsigned k = 0; k < output_->nb_streams && track < 0 && isAudioOrVideo(in); ++k)
                if (output_->streams[k]->codecpar->codec_type == in->codecpar->codec_type &&
                    output_->streams[k]->codecpar->codec_id == in->codecpar->codec_id)
                    track = int(k);
            tracks_.append(track);
        }
        return tracks_.at(streamIndex);
    }

    bool stopped() const { return stop_ && *stop_; }

    int write(AVPacket *packet)
    {
        packet->pos = -1;
        return av_interleaved_write_frame(output_.get(), packet);
    }

    const QList<TsSegment> &segments_;
    QString logged_;
    LogCapture log_; // over every libav call of the pass, closing the files included
    SegmentStream stream_;
    const std::atomic<bool> *stop_;
    Mp4Sink &sink_;
    std::unique_ptr<AVFormatContext, InputCloser> input_;
    std::unique_ptr<AVFormatContext, OutputCloser> output_;
    QList<int> tracks_; // output track of each input stream, -1 for none
    QString reason_;
};

// The index can only be written once every packet is known, yet it has to
// come first: the first pass muxes into nowhere to learn its size, the second
// writes the file with that much room in front.
QString remuxPasses(const QList<TsSegment> &segments, const SegmentStream::Ready &ready,
                    const std::atomic<bool> *stop, QIODevice &out)
{
    if (segments.isEmpty())
        return QStringLiteral("没有分段");
    qint64 indexSize = 0;
    Mp4Sink nowhere(nullptr);
    const QString reason = RemuxPass(segments, ready, stop, nowhere).run(0, &indexSize);
    if (!reason.isEmpty())
        return reason;
    // The index is followed by a small free box. Should the room itself push
    // the media data past 4 GiB, the index grows by 64-bit chunk offsets.
    qint64 reserve = indexSize + 1024;
    if (nowhere.size() + reserve > qint64(std::numeric_limits<quint32>::max()))
        reserve += indexSize / 2;
    if (reserve > std::numeric_limits<int>::max())
        return QStringLiteral("视频索引过大");
    Mp4Sink sink(&out);
    return RemuxPass(segments, ready, stop, sink).run(reserve, nullptr);
}
} // namespace

QString remuxToMp4(const QList<TsSegment> &segments, QIODevice &out, const RemuxGoOn &goOn)
{
    return remuxPasses(
        segments, [&goOn](int) { return !goOn || goOn(); }, nullptr, out);
}

Mp4Remux::Mp4Remux(const QList<TsSegment> &segments, QIODevice *out)
    : segments_(segments), out_(out), in_(segments.size(), false)
{
    worker_.reset(QThread::create([this] { work(); }));
    connect(worker_.get(), &QThread::finished, this, [this] {
        done_ = true;
        emit finished();
    });
    worker_->start();
}

Mp4Remux::~Mp4Remux()
{
    stop();
    worker_->wait();
}

void Mp4Remux::segmentIn(int index)
{
    QMutexLocker lock(&mutex_);
    in_[index] = true;
    while (ready_ < in_.size() && in_.at(ready_))
        ++ready_;
    changed_.wakeAll();
}

void Mp4Remux::stop()
{
    QMutexLocker lock(&mutex_);
    stop_ = true;
    changed_.wakeAll();
}

bool Mp4Remux::waitForSegment(int index)
{
    QMutexLocker lock(&mutex_);
    while (!stop_ && ready_ <= index)
        changed_.wait(&mutex_);
    return !stop_;
}

void Mp4Remux::work()
{
    reason_ = remuxPasses(
        segments_, [this](int index) { return waitForSegment(index); }, &stop_, *out_);
}
