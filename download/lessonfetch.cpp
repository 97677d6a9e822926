#include "download/lessonfetch.h"

#include "download/cachefiles.h"
#include "download/cachenames.h"
#include "download/mp4sink.h"
#include "download/records.h"
#include "download/tssink.h"
#include "download/videoname.h"
#include "hls/playlistload.h"
#include "support/console.h"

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
    if (sink_)
        sink_->abandon();
}

void LessonFetch::report(int completed, int count, qint64 bytes)
{
    if (progress_)
        progress_(completed, count, bytes);
}

LessonFetch::Outcome LessonFetch::run(const QString &contentId, const QString &label,
                                      const QString &grade)
{
    contentId_ = contentId;
    label_ = label;
    grade_ = grade;
    cacheDir_.clear();
    cacheNames_.clear();
    gradeDir_.clear();
    videoPath_.clear();
    cancelled_ = false;
    const Ending ending = fetch();
    sink_.reset(); // it reads the cache files
    // cancel() cuts short whichever step is under way; the lesson then ends
    // here alike, whatever that step made of it.
    if (cancelled_ || ending.outcome == Outcome::Cancelled)
        return cancelled();
    if (ending.outcome != Outcome::Done)
        return ended(ending);
    return record();
}

// The steps up to the video under its name, each ending the lesson when it
// cannot go on.
LessonFetch::Ending LessonFetch::fetch()
{
    const std::optional<QString> playUrl = usablePlayUrl();
    if (!playUrl)
        return {Outcome::NoPlayUrl, QStringLiteral("抱歉无法下载。")};
    const PlaylistLoad playlist = loadPlaylist(playlistGet_, QUrl(*playUrl));
    if (playlist.outcome == HttpGet::Outcome::Cancelled)
        return {Outcome::Cancelled};
    if (!makeFolders())
        return {Outcome::Failed};
    consoleLine(QStringLiteral("开始下载:"));
    consoleLine(label_);
    if (!playlist.ok())
        return {Outcome::Failed, QStringLiteral("无法读取播放列表：") + playlist.error};
    if (playlist.segments.isEmpty())
        return {Outcome::Failed, QStringLiteral("播放列表中没有分段：") + *playUrl};

    const QList<TsSegment> files = placeInCache(playlist.segments);
    sink_ = makeSink(files);
    if (!sink_->open())
        return {Outcome::Failed, sink_->error()};
    const SegmentQueue::Outcome fetched = fetchSegments(playlist.segments, files);
    if (fetched == SegmentQueue::Outcome::Cancelled)
        return {Outcome::Cancelled};
    if (fetched == SegmentQueue::Outcome::Failed)
        return {Outcome::Failed};

    consoleLine(QStringLiteral("分段下载完成"));
    consoleLine(QStringLiteral("开始合并文件"));
    consoleLine(QString());
    if (!sink_->finish()) {
        const QString why = sink_->error();
        return {why.isEmpty() ? Outcome::Cancelled : Outcome::Failed, why};
    }
    videoPath_ = sink_->path();
    consoleLine(QStringLiteral("合并文件完毕..."));
    return {Outcome::Done};
}

std::optional<QString> LessonFetch::usablePlayUrl()
{
    for (int lookup = 0; lookup < playLookups && !cancelled_; ++lookup) {
        const std::optional<QString> url = lookup_(contentId_);
        if (url && url->contains(QLatin1String(".mp4.m3u8")))
            return url;
    }
    return std::nullopt;
}

// The grade's folder, then the cache folder, or a console line saying why
// not. Once the grade's folder is there, a failure is logged in it.
bool LessonFetch::makeFolders()
{
    gradeDir_ = makeFolder(root_, grade_);
    if (gradeDir_.isEmpty()) {
        consoleLine(QStringLiteral("无法创建文件夹：") + root_ + QLatin1Char('/') + grade_);
        return false;
    }
    cacheDir_ = cacheFolder(root_);
    return !cacheDir_.isEmpty();
}

// The cache file of each segment. What an earlier run left under these names
// goes first; a link is replaced, never written through.
QList<TsSegment> LessonFetch::placeInCache(const QList<HlsPlaylist::Segment> &segments)
{
    QStringList uris;
    for (const HlsPlaylist::Segment &segment : segments)
        uris << segment.uri;
    cacheNames_ = cacheNames(uris);
    removeCacheFiles(cacheDir_, cacheNames_);
    QList<TsSegment> files;
    for (int k = 0; k < segments.size(); ++k)
        files << TsSegment{cacheDir_ + QLatin1Char('/') + cacheNames_.at(k),
                           segments.at(k).discontinuity};
    return files;
}

std::unique_ptr<VideoSink> LessonFetch::makeSink(const QList<TsSegment> &files) const
{
    const QString stem = gradeDir_ + QLatin1Char('/') + videoStem(label_, contentId_);
    if (settings_.container == Settings::Container::Mp4)
        return std::make_unique<Mp4Sink>(files, stem);
    return std::make_unique<TsSink>(
        files, stem, [this](int index) { removeCacheFiles(cacheDir_, {cacheNames_.at(index)}); });
}

// Each segment goes into the sink as soon as its cache file is complete.
SegmentQueue::Outcome LessonFetch::fetchSegments(const QList<HlsPlaylist::Segment> &segments,
                                                 const QList<TsSegment> &files)
{
    QList<SegmentQueue::Segment> queued;
    for (int k = 0; k < segments.size(); ++k)
        queued.append({segments.at(k).url, files.at(k).path});
    SegmentQueue queue(network_, settings_, rule_);
    queue.setProgress(
        [this](int completed, int count, qint64 bytes) { report(completed, count, bytes); });
    queue_ = &queue;
    const SegmentQueue::Outcome fetched = queue.run(queued, [this](int index, const QString &) {
        if (sink_->segmentIn(index))
            return true;
        consoleLine(sink_->error());
        return false;
    });
    queue_ = nullptr;
    return fetched;
}

// A lesson that ended before its video: the line that says why, and for a
// failure once the grade's folder is there, its cache files removed and the
// failure logged.
LessonFetch::Outcome LessonFetch::ended(const Ending &ending)
{
    if (!ending.line.isEmpty())
        consoleLine(ending.line);
    if (ending.outcome == Outcome::Failed && !gradeDir_.isEmpty())
        fail();
    return ending.outcome;
}

LessonFetch::Outcome LessonFetch::record()
{
    const bool recorded = appendRecordLine(recordPath(root_), label_);
    consoleLine(QStringLiteral("开始删除缓存TS文件..."));
    removeCacheFiles(cacheDir_, cacheNames_);
    consoleLine(QStringLiteral("删除完成..."));
    if (recorded)
        return Outcome::Done;
    // A video that is not in the record would be fetched again unasked, so
    // the lesson does not count as done; the complete video stays.
    consoleLine(QStringLiteral("视频已保存，但没有记入下载记录：") + videoPath_);
    appendRecordLine(gradeDir_ + QStringLiteral("/log.txt"), failureLine(contentId_));
    return Outcome::Failed;
}

void LessonFetch::fail()
{
    consoleLine(QStringLiteral("下载失败"));
    consoleLine(QStringLiteral("开始删除已下载ts文件..."));
    // Deleting first frees room, so a full disk can still take the log line.
    removeCacheFiles(cacheDir_, cacheNames_);
    appendRecordLine(gradeDir_ + QStringLiteral("/log.txt"), failureLine(contentId_));
    consoleLine(QStringLiteral("删除完成..."));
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
