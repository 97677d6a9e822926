#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Real HLS media for the download tests: four seconds of test picture and
// tone, cut by ffmpeg into one-second MPEG-TS segments. Made once per test
// executable; empty when ffmpeg is missing or fails.
struct HlsMedia {
    QStringList names; // segment file names in playlist order (s000.ts, ...)
    QList<QByteArray> segments;
    QByteArray playlist; // ffmpeg's own media playlist, with bare names

    QByteArray joined() const
    {
        QByteArray all;
        for (const QByteArray &segment : segments)
            all += segment;
        return all;
    }
};

inline const HlsMedia &hlsMedia()
{
    static const HlsMedia media = [] {
        HlsMedia made;
        QTemporaryDir dir;
        QProcess ffmpeg;
        ffmpeg.setWorkingDirectory(dir.path());
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"),
                      QStringLiteral("error"),
                      QStringLiteral("-f"),
                      QStringLiteral("lavfi"),
                      QStringLiteral("-i"),
                      QStringLiteral("testsrc=duration=4:size=160x120:rate=10"),
                      QStringLiteral("-f"),
                      QStringLiteral("lavfi"),
                      QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440:duration=4"),
                      QStringLiteral("-c:v"),
                      QStringLiteral("mpeg2video"),
                      QStringLiteral("-g"),
                      QStringLiteral("10"),
                      QStringLiteral("-c:a"),
                      QStringLiteral("aac"),
                      QStringLiteral("-f"),
                      QStringLiteral("hls"),
                      QStringLiteral("-hls_time"),
                      QStringLiteral("1"),
                      QStringLiteral("-hls_list_size"),
                      QStringLiteral("0"),
                      QStringLiteral("-hls_segment_filename"),
                      QStringLiteral("s%03d.ts"),
                      QStringLiteral("index.m3u8")});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return made;
        QFile playlist(dir.filePath(QStringLiteral("index.m3u8")));
        if (!playlist.open(QIODevice::ReadOnly))
            return made;
        made.playlist = playlist.readAll();
        for (const QByteArray &line : made.playlist.split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            QFile segment(dir.filePath(QString::fromUtf8(line)));
            if (!segment.open(QIODevice::ReadOnly))
                return HlsMedia();
            made.names << QString::fromUtf8(line);
            made.segments << segment.readAll();
        }
        return made;
    }();
    return media;
}

// A media playlist that lists `uris` in order, one second each.
inline QByteArray mediaPlaylist(const QStringList &uris)
{
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n";
    for (const QString &uri : uris)
        text += "#EXTINF:1.000000,\n" + uri.toUtf8() + '\n';
    return text + "#EXT-X-ENDLIST\n";
}

// The duration ffprobe reads from a media file, or -1 when it reads none.
inline double probeDuration(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("format=duration"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return -1;
    bool ok = false;
    const double seconds = ffprobe.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}
