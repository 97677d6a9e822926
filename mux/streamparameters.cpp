/*
 * Opens a media file with libavformat, lets it probe the streams and describes the video and audio
 * ones in a line of text that can be compared between files.
 */
#include "mux/streamparameters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>
#include <QStringList>

QString streamParameters(const QString &path)
{
    AVFormatContext *format = nullptr;
    // A failed open frees the context itself, so there is nothing to close here.
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return QString();
    QStringList streams;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters *codec = format->streams[i]->codecpar;
            QString stream = QString::fromLatin1(avcodec_get_name(codec->codec_id));
            if (codec->codec_type == AVMEDIA_TYPE_VIDEO)
                stream += QStringLiteral(" %1x%2 profile %3")
                              .arg(codec->width)
                              .arg(codec->height)
                              .arg(codec->profile);
            else if (codec->codec_type == AVMEDIA_TYPE_AUDIO)
                stream += QStringLiteral(" %1 Hz %2 ch profile %3")
                              .arg(codec->sample_rate)
                              .arg(codec->ch_layout.nb_channels)
                              .arg(codec->profile);
            else
                continue;
            // Gives, for example, "h264 1280x720 profile 100, aac 44100 Hz 2 ch profile 1" once
            // joined. Streams of other types were skipped above and do not affect a comparison.
            streams << stream;
        }
    }
    avformat_close_input(&format);
    return streams.join(QStringLiteral(", "));
}
