#include "download/lessonfetch.h"

#include "download/cachefiles.h"
#include "download/cachenames.h"
#include "download/playlistload.h"
#include "download/records.h"
#include "download/segmentfetch.h"
#include "download/videoname.h"
#include "support/console.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

namespace
{
constexpr int playLookups = 3;
// The join copies through a buffer of this size, whatever a segment's size.
constexpr qint64 copyChunk = 1 << 20;
} // namespace

LessonFetch::LessonFetch(QNetworkAccessManager *network, const QString &root, int timeoutMs,
                         PlayLookup lookup, const MinimumSpeed &speed)
    : http_(network, timeoutMs, speed), root_(root), lookup_(std::move(lookup))
{
}

void LessonFetch::cancel()
{
    cancelled_ = true;
    http_.cancel();
}

void LessonFetch::report(int segment, int count, qint64 bytes)
{
    if (progress_)
        progress_(segment, count, bytes);
}

std::optional<QString> LessonFetch::usablePlayUrl(const QString &contentId)
{
    for (int lookup = 0; lookup < playLookups && !cancelled_; ++lookup) {
        const std::optional<QString> url = lookup_(contentId);
        if (url && url->contains(QLatin1String(".mp4.m3u8")))
            return url;
    }
    return std::nullopt;
}

LessonFetch::Outcome LessonFetch::run(const QString &contentId, const QString &label,
                                      const QString &grade)
{
    cancelled_ = false;
    cacheDir_.clear();
    cacheNames_.clear();
    gradeDir_.clear();
    const std::optional<QString> playUrl = usablePlayUrl(contentId);
    if (cancelled_)
        return cancelled();
    if (!playUrl) {
        consoleLine(QStringLiteral("抱歉无法下载。"));
        return Outcome::NoPlayUrl;
    }
    const PlaylistLoad playlist = loadPlaylist(http_, QUrl(*playUrl));
    if (cancelled_ || playlist.outcome == HttpGet::Outcome::Cancelled)
        return cancelled();

    cacheDir_ = cacheFolder(root_);
    if (cacheDir_.isEmpty())
        return Outcome::Failed;
    gradeDir_ = makeFolder(root_, grade);
    if (gradeDir_.isEmpty()) {
        consoleLine(QStringLiteral("无法创建文件夹：") + root_ + QLatin1Char('/') + grade);
        return Outcome::Failed;
    }
    consoleLine(QStringLiteral("开始下载:"));
    consoleLine(label);
    if (!playlist.ok()) {
        consoleLine(QStringLiteral("无法读取播放列表：") + playlist.error);
        return fail(contentId);
    }
    if (playlist.segments.isEmpty()) {
        consoleLine(QStringLiteral("播放列表中没有分段：") + *playUrl);
        return fail(contentId);
    }

    QStringList uris;
    for (const HlsPlaylist::Segment &segment : playlist.segments)
        uris << segment.uri;
    cacheNames_ = cacheNames(uris);
    // What an earlier run left under these names goes first; a link is
    // replaced, never written through.
    removeCacheFiles(cacheDir_, cacheNames_);
    QStringList cacheFiles;
    const int count = playlist.segments.size();
    qint64 bytesBefore = 0;
    for (int k = 0; k < count; ++k) {
        consoleLine(QStringLiteral("正在下载第%1个分段").arg(k + 1));
        report(k + 1, count, bytesBefore);
        const QString file = cacheDir_ + QLatin1Char('/') + cacheNames_.at(k);
        cacheFiles << file;
        qint64 bytes = 0;
        const SegmentResult result =
            fetchSegment(http_, playlist.segments.at(k).url, file, [&](qint64 written) {
                bytes = written;
                report(k + 1, count, bytesBefore + written);
            });
        QCoreApplication::processEvents();
        if (cancelled_ || result.outcome == HttpGet::Outcome::Cancelled)
            return cancelled();
        if (result.outcome == HttpGet::Outcome::Failed)
            consoleLine(QStringLiteral("分段获取出错：") + playlist.segments.at(k).url.toString() +
                        QStringLiteral("：") + result.error);
        if (!result.saved())
            return fail(contentId);
        bytesBefore += bytes;
    }

    consoleLine(QStringLiteral("分段下载完成"));
    consoleLine(QStringLiteral("开始合并文件"));
    consoleLine(QString());
    const QString videoPath = gradeDir_ + QLatin1Char('/') + videoFileName(label, contentId);
    if (!join(cacheFiles, videoPath))
        return cancelled_ ? cancelled() : fail(contentId);
    consoleLine(QStringLiteral("合并文件完毕..."));
    const bool recorded = appendRecordLine(recordPath(root_), label);
    consoleLine(QStringLiteral("开始删除缓存TS文件..."));
    removeCacheFiles(cacheDir_, cacheNames_);
    consoleLine(QStringLiteral("删除完成..."));
    if (recorded)
        return Outcome::Done;
    // A video that is not in the record would be fetched again unasked, so
    // the lesson does not count as done; the complete video stays.
    consoleLine(QStringLiteral("视频已保存，但没有记入下载记录：") + videoPath);
    appendRecordLine(gradeDir_ + QStringLiteral("/log.txt"), failureLine(contentId));
    return Outcome::Failed;
}

// The video appears under its name only once it is complete; until then an
// earlier file of that name stays as it was.
bool LessonFetch::join(const QStringList &cacheFiles, const QString &videoPath)
{
    QSaveFile video(videoPath);
    if (!video.open(QIODevice::WriteOnly)) {
        consoleLine(QStringLiteral("无法写入文件：") + videoPath);
        return false;
    }
    QByteArray buffer(copyChunk, Qt::Uninitialized);
    for (const QString &path : cacheFiles) {
        QFile segment(path);
        if (!segment.open(QIODevice::ReadOnly)) {
            consoleLine(QStringLiteral("无法读取缓存文件：") + path);
            return false;
        }
        for (;;) {
            const qint64 read = segment.read(buffer.data(), copyChunk);
            if (read < 0) {
                consoleLine(QStringLiteral("无法读取缓存文件：") + path);
                return false;
            }
            if (read == 0)
                break;
            if (video.write(buffer.constData(), read) != read) {
                consoleLine(QStringLiteral("无法写入文件：") + videoPath);
                return false;
            }
        }
        QCoreApplication::processEvents();
        if (cancelled_)
            return false;
    }
    if (!video.commit()) {
        consoleLine(QStringLiteral("无法写入文件：") + videoPath);
        return false;
    }
    return true;
}

LessonFetch::Outcome LessonFetch::fail(const QString &contentId)
{
    consoleLine(QStringLiteral("下载失败"));
    consoleLine(QStringLiteral("开始删除已下载ts文件..."));
    // Deleting first frees room, so a full disk can still take the log line.
    removeCacheFiles(cacheDir_, cacheNames_);
    appendRecordLine(gradeDir_ + QStringLiteral("/log.txt"), failureLine(contentId));
    consoleLine(QStringLiteral("删除完成..."));
    return Outcome::Failed;
}

LessonFetch::Outcome LessonFetch::cancelled()
{
    consoleLine(QStringLiteral("下载已取消"));
    if (!cacheDir_.isEmpty()) {
        consoleLine(QStringLiteral("开始删除已下载ts文件..."));
        removeCacheFiles(cacheDir_, cacheNames_);
        consoleLine(QStringLiteral("删除完成..."));
    }
    return Outcome::Cancelled;
}
