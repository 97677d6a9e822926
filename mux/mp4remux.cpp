#include "mux/mp4remux.h"

#include "mux/deviceio.h"
#include "mux/segmentstream.h"
#include "mux/tstimeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <QFileDevice>
#include <QHash>
#include <QIODevice>
#include <cstdarg>
#include <memory>

namespace
{
// What the index takes per sample at most in the usual case (size, chunk
// offset, times, chunk entry), with room to spare, and its fixed part.
constexpr double indexBytesPerSample = 30;
constexpr qint64 indexBaseBytes = 8 * 1024;
// Beyond this the room left unused could be large: the index is moved instead.
constexpr qint64 maxIndexRoom = 16 * 1024 * 1024;

// libav reports the cause of a failure in its log. The remux on this thread
// keeps the last error line there as the cause, and nothing of its log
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

QString kindOf(const AVStream *stream)
{
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("视频")
                                                              : QStringLiteral("音频");
}

QString codecOf(const AVStream *stream)
{
    return QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id));
}

// Samples per second of a stream, as its parameters tell; a high guess when
// they do not.
double samplesPerSecond(const AVStream *stream)
{
    const AVCodecParameters *codec = stream->codecpar;
    if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
        const int frame = codec->frame_size > 0 ? codec->frame_size : 1024;
        return codec->sample_rate > 0 ? std::clamp(double(codec->sample_rate) / frame, 1.0, 400.0)
                                      : 50.0;
    }
    for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1 && av_q2d(rate) <= 240)
            return av_q2d(rate);
    }
    return 60.0;
}

// The one pass over the segments into the device. With a playing time from
// the playlist, room for the index is kept in front of the media data and
// the index written into it; otherwise (or when the index outgrows the room)
// it is written after them and moved to the front.
class RemuxPass
{
public:
    enum class Index { InRoom, Moved };

    RemuxPass(const QList<TsSegment> &segments, QIODevice &out, const RemuxControl &control,
              const VideoTags &tags, Index index)
        : segments_(segments), tags_(tags), index_(index), log_(&logged_),
          stream_(segments, control.ready), stop_(control.stop), device_(out),
          out_(out, true, control.stop)
    {
    }

    // The index did not fit the room kept for it: nothing in the device is
    // of use, and a pass that moves the index makes the file.
    bool outgrewRoom() const { return outgrewRoom_; }

    RemuxResult run()
    {
        RemuxResult result{reported(remux())};
        if (!result.outcome.ok() && !media_ && input_)
            lookForMedia();
        result.media = media_;
        return result;
    }

private:
    // What the pass reports, given how its last step ended: a file that could
    // not be read or written, then a stop, comes first, since libav's error
    // code then only echoes it.
    Outcome reported(const Outcome &ended) const
    {
        if (!stream_.outcome().ok())
            return stream_.outcome();
        if (!out_.outcome().ok())
            return out_.outcome();
        if (readBack_ && !readBack_->outcome().ok())
            return readBack_->outcome();
        if (stopped())
            return Outcome::cancellation();
        return ended;
    }

    Outcome remux()
    {
        if (!stream_.context() || !out_.context())
            return libav(AVERROR(ENOMEM));
        if (const Outcome opened = openInput(); !opened.ok())
            return opened;
        if (const Outcome opened = openOutput(); !opened.ok())
            return opened;
        if (const Outcome copied = copyPackets(); !copied.ok())
            return copied;
        // Writes the index into its room, or after the media data and then
        // moves the media data back by the index's size, reading it back.
        if (const int status = av_write_trailer(output_.get()); status < 0) {
            outgrewRoom_ = room_ > 0 && status == AVERROR(EINVAL);
            return libav(status);
        }
        avio_flush(output_->pb);
        return libav(output_->pb->error);
    }

    Outcome openInput()
    {
        AVFormatContext *input = avformat_alloc_context();
        if (!input)
            return libav(AVERROR(ENOMEM));
        input->pb = stream_.context();
        const SegmentStream::Kind kind = stream_.kind();
        if (kind == SegmentStream::Kind::Unknown) {
            avformat_free_context(input);
            return libav(AVERROR_INVALIDDATA);
        }
        const char *format = kind == SegmentStream::Kind::Fmp4 ? "mov" : "mpegts";
        const int status =
            avformat_open_input(&input, nullptr, av_find_input_format(format), nullptr);
        if (status < 0)
            return libav(status);
        input_.reset(input);
        return libav(avformat_find_stream_info(input, nullptr));
    }

    Outcome openOutput()
    {
        AVFormatContext *output = nullptr;
        int status = avformat_alloc_output_context2(&output, nullptr, "mp4", nullptr);
        if (status < 0)
            return libav(status);
        output_.reset(output);
        output->pb = out_.context();
        output->url = av_strdup("video");
        output->opaque = this;
        // The muxer writes whole buffers rather than one system call per packet.
        output->flush_packets = 0;
        output->io_open = &RemuxPass::openReadBack;
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(59, 16, 100)
        output->io_close2 = &RemuxPass::closeReadBack;
#else
        output->io_close = &RemuxPass::closeReadBack;
#endif
        for (unsigned k = 0; k < input_->nb_streams; ++k) {
            const AVStream *in = input_->streams[k];
            if (!isAudioOrVideo(in)) {
                tracks_.append(-1);
                continue;
            }
            const AVCodecID codec = in->codecpar->codec_id;
            if (avformat_query_codec(output->oformat, codec, FF_COMPLIANCE_NORMAL) != 1)
                return Outcome::failure(
                    QStringLiteral("MP4文件不能容纳%1%2").arg(codecOf(in), kindOf(in)));
            // Streams of one kind in two codecs are two encodes that a
            // lesson's one picture and one sound cannot both play.
            for (unsigned t = 0; t < output->nb_streams; ++t) {
                const AVCodecParameters *track = output->streams[t]->codecpar;
                if (track->codec_type == in->codecpar->codec_type && track->codec_id != codec)
                    return Outcome::failure(
                        QStringLiteral(
                            "分段中的%1换了编码（%2、%3），MP4文件的一条轨道不能接着容纳")
                            .arg(kindOf(in), QString::fromUtf8(avcodec_get_name(track->codec_id)),
                                 codecOf(in)));
            }
            AVStream *out = avformat_new_stream(output, nullptr);
            if (!out)
                return libav(AVERROR(ENOMEM));
            if ((status = avcodec_parameters_copy(out->codecpar, in->codecpar)) < 0)
                return libav(status);
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            tracks_.append(out->index);
        }
        if (output->nb_streams == 0)
            return Outcome::failure(QStringLiteral("分段中没有视频或音频"));
        for (const auto &tag : tags_)
            if ((status = av_dict_set(&output->metadata, tag.first.constData(),
                                      tag.second.toUtf8().constData(), 0)) < 0)
                return libav(status);
        AVDictionary *options = nullptr;
        room_ = index_ == Index::InRoom ? indexRoom() : 0;
        if (room_ > 0)
            av_dict_set_int(&options, "moov_size", room_, 0);
        else
            av_dict_set(&options, "movflags", "+faststart", 0);
        status = avformat_write_header(output, &options);
        av_dict_free(&options);
        return libav(status);
    }

    // Bytes to keep for the index, from the playlist's playing time and the
    // tracks' sample rates; 0 when there is no playing time or the room
    // would be too large.
    qint64 indexRoom() const
    {
        double seconds = 0;
        for (const TsSegment &segment : segments_)
            seconds += segment.seconds;
        double samples = 0;
        for (unsigned k = 0; k < input_->nb_streams; ++k) {
            if (k < unsigned(tracks_.size()) && tracks_.at(int(k)) >= 0)
                samples += seconds * samplesPerSecond(input_->streams[k]);
        }
        const double room = indexBaseBytes + samples * indexBytesPerSample;
        return seconds > 0 && room <= maxIndexRoom ? qint64(room) : 0;
    }

    Outcome copyPackets()
    {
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
            return libav(AVERROR(ENOMEM));
        QHash<int, int> segments; // of each track's latest packet
        int status = 0;
        while ((status = av_read_frame(input_.get(), packet.get())) >= 0) {
            if (stopped())
                return Outcome::cancellation();
            if (isAudioOrVideo(input_->streams[packet->stream_index]))
                media_ = true;
            if (const Outcome inStep = packetsInStep(); !inStep.ok())
                return inStep;
            if (const int changed = stream_.typeChangeAt(); changed >= 0)
                return Outcome::failure(
                    QStringLiteral("第%1个分段起换了编码，MP4文件的一条轨道不能接着容纳")
                        .arg(changed + 1));
            Outcome refused;
            const int track = trackOf(packet->stream_index, packet->pos, &refused);
            if (!refused.ok())
                return refused;
            if (track < 0) {
                av_packet_unref(packet.get());
                continue;
            }
            AVPacket *taken = av_packet_alloc();
            if (!taken)
                return libav(AVERROR(ENOMEM));
            av_packet_move_ref(taken, packet.get());
            av_packet_rescale_ts(taken, input_->streams[taken->stream_index]->time_base,
                                 output_->streams[track]->time_base);
            // Frames split from one payload (several sound frames in one
            // PES packet) carry no position; they are from the payload's segment.
            if (taken->pos >= 0)
                segments[track] = stream_.segmentAt(taken->pos);
            taken->stream_index = track;
            if (const Outcome pushed = timeline.push(taken, segments.value(track)); !pushed.ok())
                return pushed;
        }
        if (const Outcome inStep = packetsInStep(); !inStep.ok())
            return inStep;
        if (status != AVERROR_EOF)
            return libav(status);
        if (!stream_.outcome().ok())
            return stream_.outcome();
        if (!media_)
            return Outcome::failure(QStringLiteral("分段中没有视频或音频数据"));
        if (const Outcome finished = timeline.finish(); !finished.ok())
            return finished;
        // What the muxer still holds for interleaving goes out before the index.
        return libav(av_interleaved_write_frame(output_.get(), nullptr));
    }

    // What bytes out of step with the packets held would be missing from the
    // video unsaid: the demuxer skips them to find the next packet.
    Outcome packetsInStep() const
    {
        const int junk = stream_.outOfStepAt();
        return junk < 0 ? Outcome::success()
                        : Outcome::failure(
                              QStringLiteral("第%1个分段有不是MPEG传输流的数据").arg(junk + 1));
    }

    // The output track of an input stream. A stream that a new encode brings
    // joins the first track of its kind and codec; one of no track's codec,
    // or a stream whose codec the new encode changed, cannot go on in this
    // file and is `refused`.
    int trackOf(int streamIndex, qint64 position, Outcome *refused)
    {
        const AVStream *in = input_->streams[streamIndex];
        while (tracks_.size() <= streamIndex) {
            const AVStream *added = input_->streams[tracks_.size()];
            int track = -1;
            for (unsigned k = 0; k < output_->nb_streams && track < 0 && isAudioOrVideo(added); ++k)
                if (output_->streams[k]->codecpar->codec_type == added->codecpar->codec_type &&
                    output_->streams[k]->codecpar->codec_id == added->codecpar->codec_id)
                    track = int(k);
            if (track < 0 && isAudioOrVideo(added))
                *refused = codecChange(added, position);
            tracks_.append(track);
        }
        const int track = tracks_.at(streamIndex);
        if (track >= 0 && output_->streams[track]->codecpar->codec_id != in->codecpar->codec_id)
            *refused = codecChange(in, position);
        return track;
    }

    Outcome codecChange(const AVStream *stream, qint64 position) const
    {
        return Outcome::failure(
            QStringLiteral("第%1个分段起换成了%2%3，MP4文件的一条轨道不能接着容纳")
                .arg(stream_.segmentAt(position >= 0 ? position : avio_tell(input_->pb)) + 1)
                .arg(codecOf(stream), kindOf(stream)));
    }

    // After a failure before any packet: whether audio or video packets come
    // at all, which tells segments that still make a video from junk.
    void lookForMedia()
    {
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        while (packet && !stopped() && av_read_frame(input_.get(), packet.get()) >= 0) {
            media_ = isAudioOrVideo(input_->streams[packet->stream_index]);
            av_packet_unref(packet.get());
            if (media_)
                return;
        }
    }

    Outcome write(AVPacket *packet)
    {
        packet->pos = -1;
        return libav(av_interleaved_write_frame(output_.get(), packet));
    }

    bool stopped() const
    {
        return stop_ && *stop_;
    }

    // A libav call's status: done when not negative, otherwise a failure in
    // libav's words, the last error line of its log or else the code's text.
    Outcome libav(int status) const
    {
        if (status >= 0)
            return Outcome::success();
        QString why = logged_;
        if (why.isEmpty()) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(status, text, sizeof text);
            why = QString::fromUtf8(text);
        }
        return Outcome::failure(QStringLiteral("无法读写媒体数据（libav：%1）").arg(why));
    }

    // The muxer opens the file it wrote once more, for reading, to move the
    // media data back; it is the same device.
    static int openReadBack(AVFormatContext *output, AVIOContext **pb, const char *, int flags,
                            AVDictionary **)
    {
        auto *pass = static_cast<RemuxPass *>(output->opaque);
        if (flags & AVIO_FLAG_WRITE)
            return AVERROR(EINVAL);
        pass->readBack_ = std::make_unique<DeviceIo>(pass->device_, false, pass->stop_);
        *pb = pass->readBack_->context();
        return *pb ? 0 : AVERROR(ENOMEM);
    }

#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(59, 16, 100)
    static int closeReadBack(AVFormatContext *, AVIOContext *)
    {
        return 0;
    }
#else
    static void closeReadBack(AVFormatContext *, AVIOContext *) {}
#endif

    const QList<TsSegment> &segments_;
    const VideoTags &tags_;
    Index index_;
    qint64 room_ = 0; // kept for the index in front of the media data
    bool outgrewRoom_ = false;
    QString logged_;
    LogCapture log_; // over every libav call of the pass, closing the files included
    SegmentStream stream_;
    const std::atomic<bool> *stop_;
    QIODevice &device_;
    DeviceIo out_;
    std::unique_ptr<DeviceIo> readBack_;
    std::unique_ptr<AVFormatContext, InputCloser> input_;
    std::unique_ptr<AVFormatContext, OutputCloser> output_;
    QList<int> tracks_; // output track of each input stream, -1 for none
    bool media_ = false;
};
} // namespace

RemuxResult remuxToMp4(const QList<TsSegment> &segments, QIODevice &out,
                       const RemuxControl &control, const VideoTags &tags)
{
    if (segments.isEmpty())
        return {Outcome::failure(QStringLiteral("没有分段")), false};
    // Room for the index is kept only in a file, which can be emptied for
    // the second pass should the index outgrow it.
    auto *file = qobject_cast<QFileDevice *>(&out);
    RemuxPass first(segments, out, control, tags,
                    file ? RemuxPass::Index::InRoom : RemuxPass::Index::Moved);
    const RemuxResult result = first.run();
    if (!first.outgrewRoom())
        return result;
    if (!file->resize(0) || !file->seek(0))
        return {unwritable(*file), result.media};
    return RemuxPass(segments, out, control, tags, RemuxPass::Index::Moved).run();
}
