/*
 * Makes short HLS test videos with ffmpeg and connects them, together with the sample catalogue,
 * to a TestPortal. ensureVideos builds each video in its own folder, and the playlist there is the
 * sign that the video exists, which both ensureVideo and hasVideos test. serve installs one
 * handler: paths under /media/ are read from disk, and other targets go to portalReply, whose play
 * addresses lead back to /media/.
 */
#include "tools/samplemedia.h"

#include "testportal/testportal.h"
#include "tools/samplelessons.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

namespace
{
// One ffmpeg test source per video, indexed by video number. Raising videoCount needs another name
// here, since a missing entry would be a null pointer.
const char *const patterns[sample::videoCount] = {"testsrc", "testsrc2", "smptebars", "rgbtestsrc",
                                                  "yuvtestsrc"};

// Where the key of the encrypted sample video is; served beside its playlist.
constexpr char keyName[] = "lesson.key";

// How the hls muxer cuts video N: MPEG-TS segments, the same encrypted with
// AES-128, or fMP4 fragments after an initialization section.
QStringList hlsOptions(const QString &dir, int n, QTemporaryFile &keyInfo)
{
    // An empty list means failure, which is why each successful branch returns at least the
    // segment name. The folder must exist already, because the key is written into it. An AES-128
    // key is 16 bytes, so a shorter write counts as a failure.
    if (n == sample::encryptedVideo) {
        QFile key(dir + QLatin1Char('/') + QLatin1String(keyName));
        if (!key.open(QIODevice::WriteOnly) ||
            key.write(QByteArray::fromHex("3a1f5c77e09b4d2e8c6a41f0b2d9e715")) != 16 ||
            !keyInfo.open())
            return {};
        key.close();
        // The first line is the key's address as the playlist will give it, relative and so beside
        // the playlist; the second is the path where ffmpeg reads the key.
        keyInfo.write(QByteArray(keyName) + '\n' + key.fileName().toUtf8() + '\n');
        keyInfo.close();
        return {QStringLiteral("-hls_key_info_file"), keyInfo.fileName(),
                QStringLiteral("-hls_segment_filename"), dir + QStringLiteral("/seg/s%03d.ts")};
    }
    if (n == sample::fmp4Video)
        return {QStringLiteral("-hls_segment_type"),       QStringLiteral("fmp4"),
                QStringLiteral("-hls_fmp4_init_filename"), QStringLiteral("init.mp4"),
                QStringLiteral("-hls_segment_filename"),   dir + QStringLiteral("/seg/s%03d.m4s")};
    return {QStringLiteral("-hls_segment_filename"), dir + QStringLiteral("/seg/s%03d.ts")};
}

QString videoDir(const QString &media, int n)
{
    return QStringLiteral("%1/video%2").arg(media).arg(n);
}

// Makes media/videoN/lesson.mp4.m3u8 with its segments under seg/, unless it is there.
bool ensureVideo(const QString &media, int n)
{
    const QString dir = videoDir(media, n);
    if (QFile::exists(dir + QStringLiteral("/lesson.mp4.m3u8")))
        return true;
    // Creates the video's own folder as well, which hlsOptions needs for the key.
    QDir().mkpath(dir + QStringLiteral("/seg"));
    const QString source =
        QStringLiteral("%1=size=320x180:rate=25:duration=6").arg(QLatin1String(patterns[n]));
    // Lives here and not in hlsOptions because the file is deleted with this object, and ffmpeg
    // must still be able to read it.
    QTemporaryFile keyInfo;
    const QStringList options = hlsOptions(dir, n, keyInfo);
    if (options.isEmpty())
        return false;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The playlist is written last, so a video is there only when complete.
    ffmpeg.setWorkingDirectory(dir);
    // A key frame comes at least every 50 frames, 2 s at 25 frames a second, so that the 2 s
    // segments can be cut where they should; 6 s make about three. List size 0 keeps every segment
    // in the playlist, and the base address puts seg/ before their names. The tone differs per
    // video, from 330 Hz for video 0 to 770 Hz for video 4. The extra options stand before the
    // playlist path because ffmpeg applies them to the output that follows.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"),
                             QStringLiteral("error"),
                             QStringLiteral("-y"),
                             QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             source,
                             QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=%1:duration=6").arg(330 + 110 * n),
                             QStringLiteral("-c:v"),
                             QStringLiteral("libx264"),
                             QStringLiteral("-pix_fmt"),
                             QStringLiteral("yuv420p"),
                             QStringLiteral("-g"),
                             QStringLiteral("50"),
                             QStringLiteral("-c:a"),
                             QStringLiteral("aac"),
                             QStringLiteral("-f"),
                             QStringLiteral("hls"),
                             QStringLiteral("-hls_time"),
                             QStringLiteral("2"),
                             QStringLiteral("-hls_list_size"),
                             QStringLiteral("0"),
                             QStringLiteral("-hls_base_url"),
                             QStringLiteral("seg/")} +
                     options + QStringList{dir + QStringLiteral("/lesson.mp4.m3u8")});
    // Also false when ffmpeg could not be started, so a missing program ends in the same cleanup
    // as a failed run.
    if (ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
        ffmpeg.exitCode() == 0)
        return true;
    // A playlist cut short would pass for a made video next time.
    QDir(dir).removeRecursively();
    return false;
}

// A file below the media folder, never outside it.
std::optional<TestPortal::Answer> mediaFile(const QString &media, const QByteArray &path)
{
    // Drops the 7 characters of "/media/": "/media/video3/lesson.key" becomes "video3/lesson.key".
    const QString relative = QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(7)));
    // Decoding comes first and cleanPath then resolves any "..", so the prefix test sees the final
    // path. The slash in that test keeps out a sibling folder whose name merely begins like the
    // media folder's. `media` must itself be a clean path without a trailing slash, or no file
    // would match.
    const QString file = QDir::cleanPath(media + QLatin1Char('/') + relative);
    if (!file.startsWith(media + QLatin1Char('/')))
        return std::nullopt;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray type = file.endsWith(QLatin1String(".m3u8"))
                                ? QByteArray("application/vnd.apple.mpegurl")
                                : QByteArray("video/mp2t");
    return TestPortal::ok(in.readAll(), type);
}
} // namespace

namespace sample
{

bool ensureVideos(const QString &media)
{
    // Stops at the first failure; videos finished before it stay and are skipped on the next run.
    for (int n = 0; n < videoCount; ++n)
        if (!ensureVideo(media, n))
            return false;
    return true;
}

bool hasVideos(const QString &media)
{
    for (int n = 0; n < videoCount; ++n)
        if (!QFile::exists(videoDir(media, n) + QStringLiteral("/lesson.mp4.m3u8")))
            return false;
    return true;
}

void serve(TestPortal &portal, const QString &media)
{
    // Play addresses are built on this base, so it must name the same /media path that the handler
    // tests for. The handler keeps its own copies of both strings, as it runs after serve has
    // returned.
    const QString mediaBase = portal.url(QStringLiteral("/media"));
    portal.setFallback(
        [media,
         mediaBase](const TestPortal::Request &request) -> std::optional<TestPortal::Answer> {
            if (request.path.startsWith("/media/"))
                return mediaFile(media, request.path);
            if (auto reply = portalReply(request.target, mediaBase))
                return TestPortal::ok(reply->body, reply->contentType);
            return std::nullopt;
        });
}

} // namespace sample
