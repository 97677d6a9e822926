#pragma once

#include "tests/support/hlsmedia.h"

#include <QMap>

// Lessons as a CDN may serve them, each a playlist and the files it names in
// its folder: AES-128 encrypted segments, byte ranges of one file, fMP4
// fragments after an initialization section. Made by ffmpeg's hls muxer from
// three seconds of test picture and tone; what this ffmpeg cannot encrypt
// (fMP4, two keys) is encrypted by the openssl command, as a packager would.
struct HlsLesson {
    QByteArray playlist;
    QMap<QString, QByteArray> files; // by name in the playlist's folder
    double seconds = 0;              // the sum of the #EXTINF durations
    bool ok() const { return !files.isEmpty(); }
};

inline QByteArray keyBytes(char seed)
{
    QByteArray key(16, '\0');
    for (int i = 0; i < 16; ++i)
        key[i] = char(seed + i * 13);
    return key;
}

// What `openssl enc -aes-128-cbc` makes of `clear` (PKCS#7 padding).
inline QByteArray aes128(const QByteArray &clear, const QByteArray &key, const QByteArray &iv)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-K"),
                   QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                   QString::fromLatin1(iv.toHex())});
    openssl.write(clear);
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0)
        return QByteArray();
    return openssl.readAllStandardOutput();
}

// The IV a playlist without one implies: the media sequence number.
inline QByteArray sequenceIv(int sequence)
{
    QByteArray iv(16, '\0');
    iv[15] = char(sequence);
    return iv;
}

// Every file ffmpeg wrote into `dir` but the playlist `playlist`.
inline HlsLesson collected(const QString &dir, const QString &playlist)
{
    HlsLesson lesson;
    for (const QFileInfo &file : QDir(dir).entryInfoList(QDir::Files)) {
        QFile in(file.filePath());
        if (!in.open(QIODevice::ReadOnly))
            return HlsLesson();
        if (file.fileName() == playlist)
            lesson.playlist = in.readAll();
        else
            lesson.files.insert(file.fileName(), in.readAll());
    }
    for (const QByteArray &line : lesson.playlist.split('\n')) {
        if (line.startsWith("#EXTINF:"))
            lesson.seconds += line.mid(8, line.indexOf(',') - 8).toDouble();
    }
    return lesson;
}

// The kinds: "aes" (AES-128, an IV in the playlist), "aes sequence" (the
// same without IVs: they are the sequence numbers), "aes two keys",
// "ranges" (one file, a byte range each), "fmp4", "fmp4 aes" (fragments
// and initialization section encrypted), "fmp4 ranges" (all in one file).
// Made once per kind; empty when ffmpeg or openssl fails.
inline const HlsLesson &hlsLesson(const QString &kind)
{
    static QMap<QString, HlsLesson> made;
    if (made.contains(kind))
        return made[kind];
    HlsLesson lesson;
    QTemporaryDir dir;
    const QString d = dir.path();
    QStringList hls = testSources(3) + lessonCodecs() +
                      QStringList{QStringLiteral("-f"),
                                  QStringLiteral("hls"),
                                  QStringLiteral("-hls_time"),
                                  QStringLiteral("1"),
                                  QStringLiteral("-hls_list_size"),
                                  QStringLiteral("0")};
    const QByteArray key = keyBytes(1);
    QTemporaryDir infoDir; // the key info file is not served
    const auto keyInfo = [&](bool iv) {
        QFile keyFile(d + QStringLiteral("/a.key"));
        keyFile.open(QIODevice::WriteOnly);
        keyFile.write(key);
        keyFile.close();
        QFile info(infoDir.filePath(QStringLiteral("keyinfo")));
        info.open(QIODevice::WriteOnly);
        info.write("a.key\n" + keyFile.fileName().toUtf8() + '\n' +
                   (iv ? QByteArray("000102030405060708090a0b0c0d0e0f\n") : QByteArray()));
        return QStringList{QStringLiteral("-hls_key_info_file"), info.fileName()};
    };
    if (kind == QLatin1String("aes") || kind == QLatin1String("aes sequence")) {
        if (runFfmpeg(d, hls + keyInfo(kind == QLatin1String("aes")) +
                             QStringList{QStringLiteral("-hls_segment_filename"),
                                         QStringLiteral("e%d.ts"), QStringLiteral("e.m3u8")}))
            lesson = collected(d, QStringLiteral("e.m3u8"));
        if (kind == QLatin1String("aes sequence")) {
            QByteArray text;
            for (const QByteArray &line : lesson.playlist.split('\n'))
                text +=
                    (line.startsWith("#EXT-X-KEY") ? line.left(line.indexOf(",IV=")) : line) + '\n';
            lesson.playlist = text.chopped(1);
        }
    } else if (kind == QLatin1String("aes two keys")) {
        if (runFfmpeg(d, hls + QStringList{QStringLiteral("-hls_segment_filename"),
                                           QStringLiteral("s%d.ts"), QStringLiteral("s.m3u8")}))
            lesson = collected(d, QStringLiteral("s.m3u8"));
        QByteArray text;
        int segment = 0;
        for (const QByteArray &line : lesson.playlist.split('\n')) {
            if (!line.isEmpty() && !line.startsWith('#')) {
                const int which = segment < 2 ? 1 : 2;
                const QByteArray name = QByteArray::number(which) + ".key";
                lesson.files.insert(QString::fromUtf8(name), keyBytes(char(which)));
                lesson.files[QString::fromUtf8(line)] =
                    aes128(lesson.files.value(QString::fromUtf8(line)), keyBytes(char(which)),
                           sequenceIv(segment));
                if (segment == 0 || segment == 2)
                    text += "#EXT-X-KEY:METHOD=AES-128,URI=\"" + name + "\"\n";
                ++segment;
            }
            text += line + '\n';
        }
        lesson.playlist = text.chopped(1);
    } else if (kind == QLatin1String("ranges")) {
        if (runFfmpeg(d,
                      hls + QStringList{QStringLiteral("-hls_flags"), QStringLiteral("single_file"),
                                        QStringLiteral("r.m3u8")}))
            lesson = collected(d, QStringLiteral("r.m3u8"));
    } else if (kind.startsWith(QLatin1String("fmp4"))) {
        hls << QStringLiteral("-hls_segment_type") << QStringLiteral("fmp4");
        if (kind == QLatin1String("fmp4 ranges"))
            hls << QStringLiteral("-hls_flags") << QStringLiteral("single_file");
        if (runFfmpeg(d, hls + QStringList{QStringLiteral("f.m3u8")}))
            lesson = collected(d, QStringLiteral("f.m3u8"));
        if (kind == QLatin1String("fmp4 aes")) {
            // The key applies to the initialization section too, with its IV.
            QByteArray text;
            int segment = 0;
            for (const QByteArray &line : lesson.playlist.split('\n')) {
                if (line.startsWith("#EXT-X-MAP:")) {
                    text += "#EXT-X-KEY:METHOD=AES-128,URI=\"a.key\",IV=0x"
                            "00000000000000000000000000000007\n";
                    lesson.files[QStringLiteral("init.mp4")] =
                        aes128(lesson.files.value(QStringLiteral("init.mp4")), key, sequenceIv(7));
                    text += line + "\n#EXT-X-KEY:METHOD=AES-128,URI=\"a.key\"\n";
                    continue;
                }
                if (!line.isEmpty() && !line.startsWith('#'))
                    lesson.files[QString::fromUtf8(line)] = aes128(
                        lesson.files.value(QString::fromUtf8(line)), key, sequenceIv(segment++));
                text += line + '\n';
            }
            lesson.files.insert(QStringLiteral("a.key"), key);
            lesson.playlist = text.chopped(1);
        }
    }
    for (const QByteArray &file : lesson.files) {
        if (file.isEmpty())
            lesson = HlsLesson();
    }
    made.insert(kind, lesson);
    return made[kind];
}
