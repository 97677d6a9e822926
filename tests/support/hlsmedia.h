#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Runs ffmpeg quietly in `dir`; true when it made what was asked.
inline bool runFfmpeg(const QString &dir, const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                     arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

// What real lessons hold: H.264 video (4:2:0, as players expect) and AAC
// audio, a key frame every second at ten frames a second.
inline QStringList lessonCodecs()
{
    return {QStringLiteral("-c:v"),     QStringLiteral("libx264"),  QStringLiteral("-preset"),
            QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-g"),       QStringLiteral("10"),       QStringLiteral("-c:a"),
            QStringLiteral("aac")};
}

// ffmpeg input arguments for `seconds` of a test picture and a tone.
inline QStringList testSources(int seconds, const QString &picture = QStringLiteral("testsrc"))
{
    return {QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("%1=duration=%2:size=160x120:rate=10").arg(picture).arg(seconds),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
}

// Segments that ffmpeg cut into files `prefix`000.ts, ... (or .m4s for
// fMP4, after the initialization section `prefix`init.mp4) and listed in
// `prefix`.m3u8, with the sum of their #EXTINF durations.
struct HlsCut {
    QStringList files; // full paths, in playlist order
    QString init;      // full path of the initialization section, for fMP4
    double seconds = 0;
    QByteArray playlist;
    bool ok() const { return !files.isEmpty(); }
};

// Cuts what `arguments` (inputs, codecs and other output options) make into
// one-second HLS segments in `dir`; empty when ffmpeg fails. With `fmp4`
// the segments are fragments of MP4.
inline HlsCut cutHls(const QString &dir, const QString &prefix, const QStringList &arguments,
                     bool fmp4 = false)
{
    HlsCut cut;
    const QString playlist = prefix + QStringLiteral(".m3u8");
    QStringList hls{QStringLiteral("-f"),
                    QStringLiteral("hls"),
                    QStringLiteral("-hls_time"),
                    QStringLiteral("1"),
                    QStringLiteral("-hls_list_size"),
                    QStringLiteral("0"),
                    QStringLiteral("-hls_segment_filename"),
                    prefix + (fmp4 ? QStringLiteral("%03d.m4s") : QStringLiteral("%03d.ts"))};
    if (fmp4)
        hls << QStringLiteral("-hls_segment_type") << QStringLiteral("fmp4")
            << QStringLiteral("-hls_fmp4_init_filename") << prefix + QStringLiteral("init.mp4");
    if (!runFfmpeg(dir, arguments + hls + QStringList{playlist}))
        return cut;
    QFile file(QDir(dir).filePath(playlist));
    if (!file.open(QIODevice::ReadOnly))
        return cut;
    cut.playlist = file.readAll();
    for (const QByteArray &line : cut.playlist.split('\n')) {
        if (line.startsWith("#EXTINF:"))
            cut.seconds += line.mid(8, line.indexOf(',') - 8).toDouble();
        else if (line.startsWith("#EXT-X-MAP:URI=\""))
            cut.init = QDir(dir).filePath(QString::fromUtf8(line.mid(16).chopped(1)));
        else if (!line.isEmpty() && !line.startsWith('#'))
            cut.files << QDir(dir).filePath(QString::fromUtf8(line));
    }
    return cut;
}

// Real HLS media for the download tests: four seconds of test picture and
// tone, H.264 and AAC, cut by ffmpeg into one-second MPEG-TS segments. Made
// once per test executable; empty when ffmpeg is missing or fails.
struct HlsMedia {
    QStringList names; // segment file names in playlist order (s000.ts, ...)
    QList<QByteArray> segments;
    QByteArray playlist; // ffmpeg's own media playlist, with bare names
    double seconds = 0;  // the sum of its #EXTINF durations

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
        const HlsCut cut = cutHls(dir.path(), QStringLiteral("s"), testSources(4) + lessonCodecs());
        made.playlist = cut.playlist;
        made.seconds = cut.seconds;
        for (const QString &path : cut.files) {
            QFile segment(path);
            if (!segment.open(QIODevice::ReadOnly))
                return HlsMedia();
            made.names << QFileInfo(path).fileName();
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

// What ffprobe prints for `entries` of `path`, one value per line, or
// "<ffprobe failed>".
inline QString probe(const QString &path, const QString &entries)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   entries, QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return QStringLiteral("<ffprobe failed>");
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

// The duration ffprobe reads from a media file, or -1 when it reads none.
inline double probeDuration(const QString &path)
{
    bool ok = false;
    const double seconds = probe(path, QStringLiteral("format=duration")).toDouble(&ok);
    return ok ? seconds : -1;
}
