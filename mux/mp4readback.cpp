/*
 * Reads the sample times of an MP4 file's video and audio tracks back from the finished file. Its
 * boxes are checked first, so that a refusal can name the fragment at fault; libav then opens the
 * same file to list the streams. The times come from the fragment headers when there are
 * fragments, and from libav's index otherwise. Any failure returns at once with its cause and no
 * tracks.
 */
#include "mux/deviceio.h"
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
// The index is read a piece at a time, and little else.
constexpr int bufferSize = 64 * 1024;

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
            // Fragments count from 0 in the result but from 1 in the message: 2 is shown as the
            // third.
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
    // Declared after the file and before the input, so that destruction closes the input first,
    // then this context, then the file.
    DeviceIo io(file, false, nullptr, bufferSize);
    AVFormatContext *opened = avformat_alloc_context();
    if (!io.context() || !opened) {
        avformat_free_context(opened);
        return {
            unproven(QStringLiteral("无法读取视频（libav：%1）").arg(libavText(AVERROR(ENOMEM)))),
            {}};
    }
    // Set before opening, so libav reads through it and needs no file name.
    opened->pb = io.context();
    // The index as the file has it, sample by sample: an edit list would
    // only shift the times, and decoding nothing, nothing more is needed.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "ignore_editlist", "1", 0);
    const int status = avformat_open_input(&opened, nullptr, av_find_input_format("mov"), &options);
    // libav leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike. A failed open has already freed the format context.
    av_dict_free(&options);
    if (status < 0)
        return {unproven(QStringLiteral("读不出MP4文件的索引（libav：%1）").arg(libavText(status))),
                {}};
    const std::unique_ptr<AVFormatContext, InputCloser> input(opened);
    VideoReadBack read;
    for (unsigned k = 0; k < input->nb_streams; ++k) {
        AVStream *stream = input->streams[k];
        const AVMediaType type = stream->codecpar->codec_type;
        // Cover art appears as a video stream with the attached picture flag, and is no track to
        // time.
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) ||
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        TrackTimes track{type == AVMEDIA_TYPE_VIDEO, {}, {}, type == AVMEDIA_TYPE_AUDIO};
        if (fragments.fragmented) {
            // For MP4, libav's stream id is the track ID, the key of these times. A track without
            // samples gets an empty list.
            track.times = fragments.times.value(quint32(stream->id));
        } else {
            // Index timestamps are in ticks of the stream's time base: 180000 at 1/90000 is 2
            // seconds.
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
