#include "mux/fragmenttimes.h"
#include "mux/videoreadback.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <QFile>
#include <memory>

namespace
{
constexpr int bufferSize = 64 * 1024;

// The video file as libav reads it: through the file already open, so that
// no part of its name is ever taken for a protocol or an option.
class FileIo
{
public:
    explicit FileIo(QFile &file) : file_(file)
    {
        auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
        if (buffer)
            context_ = avio_alloc_context(buffer, bufferSize, 0, this, &FileIo::readPacket, nullptr,
                                          &FileIo::seekTo);
        if (!context_)
            av_free(buffer);
    }
    ~FileIo()
    {
        if (context_)
            av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
    FileIo(const FileIo &) = delete;
    FileIo &operator=(const FileIo &) = delete;

    AVIOContext *context() const { return context_; }

private:
    static int readPacket(void *opaque, uint8_t *data, int size)
    {
        QFile &file = static_cast<FileIo *>(opaque)->file_;
        const qint64 got = file.read(reinterpret_cast<char *>(data), size);
        return got < 0 ? AVERROR(EIO) : got == 0 ? AVERROR_EOF : int(got);
    }
    static int64_t seekTo(void *opaque, int64_t offset, int whence)
    {
        QFile &file = static_cast<FileIo *>(opaque)->file_;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return file.size();
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += file.pos();
            break;
        case SEEK_END:
            offset += file.size();
            break;
        default:
            return AVERROR(EINVAL);
        }
        return offset >= 0 && file.seek(offset) ? offset : AVERROR(EINVAL);
    }

    QFile &file_;
    AVIOContext *context_ = nullptr;
};

struct InputCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};

QString libavText(int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return QString::fromUtf8(text);
}
} // namespace

VideoReadBack readMp4Back(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {unproven(QStringLiteral("无法读取视频（系统：%1）").arg(file.errorString())), {}};
    // Fragments first: libav refuses a file with one of another track
    // without saying which.
    const FragmentTimes fragments = readFragmentTimes(file);
    if (!fragments.indexed)
        return {unproven(QStringLiteral("不是带索引（moov）的MP4文件")), {}};
    if (fragments.brokenAt >= 0)
        return {
            unproven(
                QStringLiteral("第%1个fMP4分段不完整或不是fMP4分段").arg(fragments.brokenAt + 1),
                fragments.brokenAt),
            {}};
    if (fragments.strangerAt >= 0)
        return {
            unproven(QStringLiteral("第%1个fMP4分段的轨道%2不在初始化片段中，是另一个编码的分段")
                         .arg(fragments.strangerAt + 1)
                         .arg(fragments.stranger),
                     fragments.strangerAt),
            {}};
    if (!file.seek(0))
        return {unproven(QStringLiteral("无法读取视频（系统：%1）").arg(file.errorString())), {}};
    FileIo io(file);
    AVFormatContext *opened = avformat_alloc_context();
    if (!io.context() || !opened) {
        avformat_free_context(opened);
        return {
            unproven(QStringLiteral("无法读取视频（libav：%1）").arg(libavText(AVERROR(ENOMEM)))),
            {}};
    }
    opened->pb = io.context();
    // The index as the file has it, sample by sample: an edit list would
    // only shift the times, and decoding nothing, nothing more is needed.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "ignore_editlist", "1", 0);
    const int status = avformat_open_input(&opened, nullptr, av_find_input_format("mov"), &options);
    av_dict_free(&options);
    if (status < 0)
        return {unproven(QStringLiteral("读不出MP4文件的索引（libav：%1）").arg(libavText(status))),
                {}};
    const std::unique_ptr<AVFormatContext, InputCloser> input(opened);
    VideoReadBack read;
    for (unsigned k = 0; k < input->nb_streams; ++k) {
        AVStream *stream = input->streams[k];
        const AVMediaType type = stream->codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) ||
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        TrackTimes track{type == AVMEDIA_TYPE_VIDEO, {}, {}, type == AVMEDIA_TYPE_AUDIO};
        if (fragments.fragmented) {
            track.times = fragments.times.value(quint32(stream->id));
        } else {
            const double unit = av_q2d(stream->time_base);
            const int count = avformat_index_get_entries_count(stream);
            track.times.reserve(count);
            for (int n = 0; n < count; ++n)
                track.times.append(double(avformat_index_get_entry(stream, n)->timestamp) * unit);
        }
        read.tracks.append(track);
    }
    return read;
}
