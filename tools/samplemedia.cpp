#include "tools/samplemedia.h"

#include "testportal/testportal.h"
#include "tools/samplelessons.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace
{
const char *const patterns[sample::videoCount] = {"testsrc", "testsrc2", "smptebars"};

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
    QDir().mkpath(dir + QStringLiteral("/seg"));
    const QString source =
        QStringLiteral("%1=size=320x180:rate=25:duration=6").arg(QLatin1String(patterns[n]));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"),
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
                  QStringLiteral("seg/"),
                  QStringLiteral("-hls_segment_filename"),
                  dir + QStringLiteral("/seg/s%03d.ts"),
                  dir + QStringLiteral("/lesson.mp4.m3u8")});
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
    const QString relative = QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(7)));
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
