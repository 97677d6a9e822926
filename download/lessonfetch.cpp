#include "download/lessonfetch.h"

#include "download/lessoncache.h"
#include "download/mp4sink.h"
#include "download/records.h"
#include "download/segmentdecrypt.h"
#include "download/tssink.h"
#include "download/videoname.h"
#include "hls/playlistload.h"
#include "mux/videofile.h"
#include "support/console.h"

#include <QBuffer>

namespace
{
constexpr int playLookups = 3;
constexpr int aesKeyBytes = 16;
// An initialization section holds the tracks' descriptions, a few KiB.
constexpr qint64 maxInitBytes = 4 << 20;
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
    cache_.reset();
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
    if (playlist.refused)
        return {Outcome::Failed, QStringLiteral("不支持此播放列表：") + playlist.error};
    if (!playlist.ok())
        return {Outcome::Failed, QStringLiteral("无法读取播放列表：") + playlist.error};
    if (playlist.segments.isEmpty())
        return {Outcome::Failed, QStringLiteral("播放列表中没有分段：") + *playUrl};
    const QList<LessonPiece> pieces = lessonPieces(playlist.segments);
    if (!openCache(pieces))
        return {Outcome::Failed};
    if (!fetchKeys(pieces))
        return {cancelled_ ? Outcome::Cancelled : Outcome::Failed};

    QList<TsSegment> files;
    for (int k = 0; k < pieces.size(); ++k)
        files << TsSegment{cache_->piecePath(k), pieces.at(k).discontinuity, pieces.at(k).seconds};
    sink_ = makeSink(files);
    if (!sink_->open())
        return {Outcome::Failed, sink_->error()};
    const SegmentQueue::Outcome fetched = fetchSegments(pieces);
    if (fetched == SegmentQueue::Outcome::Cancelled)
        return {Outcome::Cancelled};
    if (fetched == SegmentQueue::Outcome::Failed)
        return {Outcome::Failed};

    consoleLine(QStringLiteral("分段下载完成"));
    consoleLine(QStringLiteral("开始合并文件"));
    consoleLine(QString());
    if (!sink_->finish()) {
        const QString why = sink_->error();
        if (why.isEmpty())
            return {Outcome::Cancelled};
        // Pieces that made no video would make none the next time either:
        // the next attempt fetches them afresh.
        sink_.reset();
        cache_->remove();
        cache_.reset();
        return {Outcome::Failed, why};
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

// The grade's folder, or a console line saying why not. Once it is there, a
// failure is logged in it.
bool LessonFetch::makeFolders()
{
    gradeDir_ = makeFolder(root_, grade_);
    if (!gradeDir_.isEmpty())
        return true;
    consoleLine(QStringLiteral("无法创建文件夹：") + root_ + QLatin1Char('/') + grade_,
                ConsoleKind::Problem);
    return false;
}

// The lesson's cache folder, with what an earlier attempt at the same
// playlist left complete in it, said in one line.
bool LessonFetch::openCache(const QList<LessonPiece> &pieces)
{
    cache_ = std::make_unique<LessonCache>(root_, contentId_);
    if (!cache_->open(pieces)) {
        cache_.reset();
        return false;
    }
    if (cache_->reused() > 0)
        consoleLine(QStringLiteral("沿用上次已下载的%1个分段，只下载其余%2个")
                        .arg(cache_->reused())
                        .arg(pieces.size() - cache_->reused()),
                    ConsoleKind::Note);
    return true;
}

std::unique_ptr<VideoSink> LessonFetch::makeSink(const QList<TsSegment> &files) const
{
    const QString stem = gradeDir_ + QLatin1Char('/') + videoStem(label_, contentId_);
    const QString tag = LessonCache::folderName(contentId_);
    // What a killed attempt at this lesson left of its video goes.
    clearVideoTemporaries(gradeDir_, tag);
    if (settings_.container == Settings::Container::Mp4)
        return std::make_unique<Mp4Sink>(files, stem, tag);
    return std::make_unique<TsSink>(files, stem, tag);
}

// Each piece goes into the sink as soon as its cache file is complete, and
// decrypted first: nothing encrypted goes into the video. A piece arrives
// under its temporary name and takes its own once whole and decrypted.
SegmentQueue::Outcome LessonFetch::fetchSegments(const QList<LessonPiece> &pieces)
{
    QList<SegmentQueue::Segment> queued;
    for (int k = 0; k < pieces.size(); ++k)
        queued.append({pieces.at(k).url,
                       cache_->complete(k) ? cache_->piecePath(k) : cache_->partPath(k),
                       pieces.at(k).range, pieces.at(k).init ? maxInitBytes : maxSegmentBytes,
                       cache_->complete(k)});
    SegmentQueue queue(network_, settings_, rule_);
    queue.setProgress(
        [this](int completed, int count, qint64 bytes) { report(completed, count, bytes); });
    queue_ = &queue;
    const SegmentQueue::Outcome fetched =
        queue.run(queued, [this, &pieces](int index, const QString &) {
            if (!cache_->complete(index) && !settle(index, pieces.at(index)))
                return false;
            if (sink_->segmentIn(index))
                return true;
            consoleLine(sink_->error(), ConsoleKind::Problem);
            return false;
        });
    queue_ = nullptr;
    return fetched;
}

// The AES-128 keys of the lesson's pieces, each fetched once, through the
// playlist's GET, and kept in memory only.
bool LessonFetch::fetchKeys(const QList<LessonPiece> &pieces)
{
    keys_.clear();
    playlistGet_.setWhat(QStringLiteral("密钥"), false);
    for (int k = 0; k < pieces.size(); ++k) {
        const LessonPiece &piece = pieces.at(k);
        if (!piece.key.aes128 || keys_.contains(piece.key.url) || cache_->complete(k))
            continue;
        QBuffer key;
        const RetriedGet::Result fetched = playlistGet_.run(piece.key.url, &key, aesKeyBytes);
        if (cancelled_ || fetched.outcome == HttpGet::Outcome::Cancelled) {
            cancelled_ = true;
            return false;
        }
        if (!fetched.saved() || key.data().size() != aesKeyBytes) {
            consoleLine(QStringLiteral("无法获取密钥：") +
                        (fetched.saved() ? QStringLiteral("密钥有%1字节，应为%2字节")
                                               .arg(key.data().size())
                                               .arg(aesKeyBytes)
                                         : fetched.error));
            return false;
        }
        keys_.insert(piece.key.url, key.data());
    }
    return true;
}

// A piece that arrived whole, decrypted when it is encrypted, takes its name.
bool LessonFetch::settle(int index, const LessonPiece &piece)
{
    if (piece.key.aes128) {
        const QString reason =
            decryptSegmentFile(cache_->partPath(index), keys_.value(piece.key.url), piece.key.iv);
        if (!reason.isEmpty()) {
            consoleLine(QStringLiteral("无法解密分段：") + reason);
            return false;
        }
    }
    return cache_->place(index);
}

// A lesson that ended before its video: the line that says why, and for a
// failure once the grade's folder is there, the failure logged.
LessonFetch::Outcome LessonFetch::ended(const Ending &ending)
{
    if (!ending.line.isEmpty())
        consoleLine(ending.line, ConsoleKind::Problem);
    if (ending.outcome == Outcome::Failed && !gradeDir_.isEmpty())
        fail();
    return ending.outcome;
}

LessonFetch::Outcome LessonFetch::record()
{
    const bool recorded = appendRecordLine(recordPath(root_), label_);
    consoleLine(QStringLiteral("开始删除缓存TS文件..."));
    cache_->remove();
    consoleLine(QStringLiteral("删除完成..."));
    if (recorded)
        return Outcome::Done;
    // A video that is not in the record would be fetched again unasked, so
    // the lesson does not count as done; the complete video stays.
    consoleLine(QStringLiteral("视频已保存，但没有记入下载记录：") + videoPath_,
                ConsoleKind::Problem);
    appendRecordLine(gradeDir_ + QStringLiteral("/log.txt"), failureLine(contentId_));
    return Outcome::Failed;
}

void LessonFetch::fail()
{
    consoleLine(QStringLiteral("下载失败"));
    appendRecordLine(gradeDir_ + QStringLiteral("/log.txt"), failureLine(contentId_));
    keep();
}

LessonFetch::Outcome LessonFetch::cancelled()
{
    consoleLine(QStringLiteral("下载已取消"));
    keep();
    return Outcome::Cancelled;
}

// The complete segments stay for the next attempt; what was on its way goes.
void LessonFetch::keep()
{
    if (!cache_)
        return;
    cache_->clearTemporaries();
    consoleLine(QStringLiteral("已下载的分段留在 %1，下次下载此课时继续").arg(cache_->folder()),
                ConsoleKind::Note);
}
