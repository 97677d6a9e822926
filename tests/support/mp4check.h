#pragma once

#include "tests/support/hlsmedia.h"

#include <QHash>
#include <QtEndian>

// The top-level boxes of an ISO media file, in order ("ftyp", "moov", ...).
inline QStringList topLevelBoxes(const QString &path)
{
    QStringList boxes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    for (qint64 at = 0; at + 8 <= file.size();) {
        file.seek(at);
        const QByteArray head = file.read(16);
        quint64 size = qFromBigEndian<quint32>(head.constData());
        if (size == 1 && head.size() == 16)
            size = qFromBigEndian<quint64>(head.constData() + 8);
        else if (size == 0)
            size = quint64(file.size() - at);
        boxes << QString::fromLatin1(head.mid(4, 4));
        if (size < 8)
            break;
        at += qint64(size);
    }
    return boxes;
}

// Why `path` is not a sound MP4 file of `seconds` (within 0.2 s) holding the
// streams `codecs` (ffprobe's names, "h264,aac"); empty when it is one. Sound
// means: ffprobe calls it mp4, the index comes before the media data, every
// frame decodes, and each stream's decoding times keep rising.
inline QString mp4Faults(const QString &path, const QString &codecs, double seconds)
{
    const QString format = probe(path, QStringLiteral("format=format_name"));
    if (!format.split(QLatin1Char(',')).contains(QStringLiteral("mp4")))
        return QStringLiteral("format ") + format;
    const QStringList boxes = topLevelBoxes(path);
    if (!boxes.contains(QStringLiteral("moov")) ||
        boxes.indexOf(QStringLiteral("moov")) > boxes.indexOf(QStringLiteral("mdat")))
        return QStringLiteral("boxes ") + boxes.join(QLatin1Char(' '));
    const QString streams = probe(path, QStringLiteral("stream=codec_name"))
                                .split(QLatin1Char('\n'))
                                .join(QLatin1Char(','));
    if (streams != codecs)
        return QStringLiteral("streams ") + streams;
    const double duration = probeDuration(path);
    if (qAbs(duration - seconds) > 0.2)
        return QStringLiteral("duration %1 s, %2 s expected").arg(duration).arg(seconds);
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!decode.waitForFinished(60000) || decode.exitCode() != 0)
        return QStringLiteral("ffmpeg cannot decode it");
    const QByteArray said = decode.readAllStandardError() + decode.readAllStandardOutput();
    if (!said.isEmpty())
        return QStringLiteral("decoding says: ") + QString::fromUtf8(said.left(300));
    QHash<QString, qint64> last;
    for (const QString &line :
         probe(path, QStringLiteral("packet=stream_index,dts")).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(','));
        const qint64 dts = fields.value(1).toLongLong();
        if (last.contains(fields.at(0)) && dts <= last.value(fields.at(0)))
            return QStringLiteral("stream %1 goes back to %2").arg(fields.at(0)).arg(dts);
        last.insert(fields.at(0), dts);
    }
    return QString();
}
