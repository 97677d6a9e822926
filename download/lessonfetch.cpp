#include "download/lessonfetch.h"

#include "download/cachefiles.h"
#include "download/cachenames.h"
#include "mux/mp4remux.h"
#include "hls/playlistload.h"
#include "download/records.h"
#include "mux/segmentjoin.h"
#include "download/segmentqueue.h"
#include "download/videoname.h"
#include "support/console.h"

#include <QCoreApplication>
#include <QSaveFile>

namespace
{
constexpr int playLookups = 3;
} // namespace

LessonFetch::LessonFetch(QNetworkAccessManager *network, const QString &root,
                         const Settings &settings, PlayLookup lookup)
    : network_(network), root_(root), settings_(settings),
      playlistGet_(network, settings.timeoutMs, settings.minimumSpeed), lookup_(std::move(lookup))
{
}

LessonFetch::~LessonFetch() = default;

void LessonFetch::setRetryRule(const RetryRule &rule)
{
    rule_ = rule;
    playlistGet_.setRule(rule);
}

void LessonFetch::cancel()
{
    cancelled_ = true;
    playlistGet_.cancel();
    if (queue_)
        queue_->cancel();
}

void LessonFetch::report(int completed, int count, qint64 bytes)
{
    if (progress_)
        progress_(completed, count, bytes);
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
    const PlaylistLoad playlist = loadPlaylist(playlistGet_, QUrl(*playUrl));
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

    const QString videoPath = gradeDir_ + QLatin1Char('/') + videoFileName(label, contentId);
    SegmentJoin join(videoPath);
    if (!join.open()) {
        consoleLine(join.error());
        return fail(contentId);
    }
    QStringList uris;
    for (const HlsPlaylist::Segment &segment : playlist.segments)
        uris << segment.uri;
    cacheNames_ = cacheNames(uris);
    // What an earlier run left under these names goes first; a link is
    // replaced, never written through.
    removeCacheFiles(cacheDir_, cacheNames_);
    QList<SegmentQueue::Segment> segments;
    for (int k = 0; k < playlist.segments.size(); ++k)
        segments.append(
            {playlist.segments.at(k).url, cacheDir_ + QLatin1Char('/') + cacheNames_.at(k)});

    if (settings_.container == Settings::Container::Mp4) {
        QList<TsSegment> files;
        for (int k = 0; k < segments.size(); ++k)
            files << TsSegment{segments.at(k).cacheFile, playlist.segments.at(k).discontinuity};
        remux_ = std::make_unique<Mp4Remux>(files);
    }
    SegmentQueue queue(network_, settings_, rule_);
    queue.setProgress(
        [this](int completed, int count, qint64 bytes) { report(completed, count, bytes); });
    queue_ = &queue;
    int removed = 0; // the first segments, whose cache files are gone
    const SegmentQueue::Outcome fetched =
        queue.run(segments, [&](int index, const QString &cacheFile) {
            // The join waits for a remux that fails; only then is it needed.
            if (remux_) {
                remux_->segmentIn(index);
                return true;
            }
            if (!join.add(index, cacheFile)) {
                consoleLine(join.error());
                return false;
            }
            // What the video holds already leaves the disk, mostly before it
            // is ever written out, and a lesson needs room for one copy only.
            removeCacheFiles(cacheDir_, cacheNames_.mid(removed, join.appended() - removed));
            removed = join.appended();
            return true;
        });
    queue_ = nullptr;
    if (cancelled_ || fetched == SegmentQueue::Outcome::Cancelled)
        return cancelled();
    if (fetched == SegmentQueue::Outcome::Failed)
        return fail(contentId);

    consoleLine(QStringLiteral("分段下载完成"));
    consoleLine(QStringLiteral("开始合并文件"));
    consoleLine(QString());
    const bool remuxed = remux_ && writeMp4(videoPath);
    const bool joinPending = remux_ != nullptr;
    remux_.reset();
    if (cancelled_)
        return cancelled();
    // Unless remuxed, the segments are in the video already (or go in now,
    // after a remux that failed); it takes its name now.
    if (!remuxed) {
        const bool joined = !joinPending || joinAll(join, segments.size());
        if (cancelled_)
            return cancelled();
        if (!joined || !join.commit()) {
            consoleLine(join.error());
            return fail(contentId);
        }
    }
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

// The lesson as an MP4 file under the video's name. When it cannot be one,
// a line says why and nothing is written: the segments are then joined as
// they are, so the lesson is not lost.
bool LessonFetch::writeMp4(const QString &videoPath)
{
    consoleLine(QStringLiteral("视频写为MP4格式..."));
    QSaveFile video(videoPath);
    QString reason;
    if (!video.open(QIODevice::WriteOnly)) {
        reason = QStringLiteral("cannot write %1: %2").arg(videoPath, video.errorString());
    } else {
        reason = remux_->write(video, [this] {
            QCoreApplication::processEvents();
            return !cancelled_;
        });
        if (reason.isEmpty() && !video.commit())
            reason = QStringLiteral("cannot write %1: %2").arg(videoPath, video.errorString());
    }
    if (reason.isEmpty())
        return true;
    if (!cancelled_)
        consoleLine(QStringLiteral("无法写为MP4，视频按TS格式保存：") + reason);
    return false;
}

// Joins every cache file, in playlist order, after the fetch.
bool LessonFetch::joinAll(SegmentJoin &join, int count)
{
    for (int k = 0; k < count; ++k) {
        if (!join.add(k, cacheDir_ + QLatin1Char('/') + cacheNames_.at(k)))
            return false;
        QCoreApplication::processEvents();
        if (cancelled_)
            return false;
    }
    return true;
}

LessonFetch::Outcome LessonFetch::fail(const QString &contentId)
{
    remux_.reset(); // it reads the cache files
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
    remux_.reset(); // it reads the cache files
    consoleLine(QStringLiteral("下载已取消"));
    if (!cacheDir_.isEmpty()) {
        consoleLine(QStringLiteral("开始删除已下载ts文件..."));
        removeCacheFiles(cacheDir_, cacheNames_);
        consoleLine(QStringLiteral("删除完成..."));
    }
    return Outcome::Cancelled;
}
