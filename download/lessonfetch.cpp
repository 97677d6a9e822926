#include "download/lessonfetch.h"

#include "download/lessoncache.h"
#include "download/lessontags.h"
#include "download/mp4sink.h"
#include "download/records.h"
#include "download/segmentdecrypt.h"
#include "download/segmentqueue.h"
#include "download/tssink.h"
#include "download/videoname.h"
#include "mux/piececheck.h"
#include "mux/streamparameters.h"
#include "mux/videofile.h"
#include "support/console.h"
#include "support/diskroom.h"

#include <QFileInfo>

namespace
{
constexpr int playLookups = 3;
constexpr int aesKeyBytes = 16;
// An initialization section holds the tracks' descriptions, a few KiB.
constexpr qint64 maxInitBytes = 4 << 20;
} // namespace

LessonFetch::LessonFetch(Network *network, const QString &root, const Settings &settings,
                         PlayLookup lookup, RateLimit *limit)
    : network_(network), root_(root), settings_(settings), ownLimit_(settings.limitRate),
      limit_(limit ? limit : &ownLimit_),
      get_(network, settings.timeoutMs, settings.minimumSpeed, RetryRule(), limit_), loader_(get_),
      lookup_(std::move(lookup))
{
    connect(&loader_, &PlaylistLoader::finished, this, &LessonFetch::loaded);
    endTimer_.setSingleShot(true);
    endTimer_.setInterval(0);
    connect(&endTimer_, &QTimer::timeout, this, &LessonFetch::ended);
}

LessonFetch::~LessonFetch() = default;

void LessonFetch::setRetryRule(const RetryRule &rule)
{
    rule_ = rule;
    get_.setRule(rule);
}

void LessonFetch::start(const QString &contentId, const QString &label, const QString &grade,
                        const LessonFacts &facts)
{
    contentId_ = contentId;
    label_ = label;
    grade_ = grade;
    facts_ = facts;
    cache_.reset();
    gradeDir_.clear();
    videoPath_.clear();
    ++run_;
    running_ = true;
    dropPieces_ = false;
    startOver_.clear();
    lookups_ = 0;
    lookUp();
}

void LessonFetch::cancel()
{
    if (running_)
        end(Outcome::cancellation());
}

// Up to three lookups for a play URL that leads to an HLS playlist.
void LessonFetch::lookUp()
{
    if (lookups_++ == playLookups)
        return end(Outcome::failure(QStringLiteral("抱歉无法下载。")));
    // The answer is taken up from the event loop, however the lookup gives it.
    const int run = run_;
    lookup_(contentId_, [this, run](const std::optional<QString> &url) {
        QMetaObject::invokeMethod(
            this,
            [this, run, url] {
                if (run == run_)
                    looked(url);
            },
            Qt::QueuedConnection);
    });
}

void LessonFetch::looked(const std::optional<QString> &url)
{
    if (!url || !url->contains(QLatin1String(".mp4.m3u8")))
        return lookUp();
    playUrl_ = *url;
    loader_.start(QUrl(playUrl_));
}

// Once the grade's folder is there, a failure is logged in it.
void LessonFetch::loaded(const PlaylistLoad &playlist)
{
    const Outcome folder = makeFolder(root_, grade_);
    if (!folder.ok())
        return end(folder);
    gradeDir_ = folderPath(root_, grade_);
    consoleLine(QStringLiteral("开始下载:"));
    consoleLine(label_);
    if (!playlist.outcome.ok())
        return end(playlist.outcome);
    if (playlist.segments.isEmpty())
        return end(Outcome::failure(QStringLiteral("播放列表中没有分段：") + playUrl_));
    pieces_ = lessonPieces(playlist.segments);
    http2Url_ = playlist.http2Url;
    const Outcome cache = openCache(pieces_);
    if (!cache.ok())
        return end(cache);
    keys_.clear();
    nextKey_ = 0;
    get_.setWhat(QStringLiteral("密钥"), false);
    connect(&get_, &RetriedGet::finished, this, &LessonFetch::keyFetched);
    fetchKey();
}

// The lesson's cache folder, with what an earlier attempt at the same
// playlist left complete in it, said in one line.
Outcome LessonFetch::openCache(const QList<LessonPiece> &pieces)
{
    cache_ = std::make_unique<LessonCache>(root_, contentId_);
    encodeCompared_ = false;
    const Outcome opened = cache_->open(pieces);
    if (!opened.ok()) {
        cache_.reset();
        return opened;
    }
    if (cache_->reused() > 0)
        consoleLine(QStringLiteral("沿用上次已下载的%1个分段，只下载其余%2个")
                        .arg(cache_->reused())
                        .arg(pieces.size() - cache_->reused()),
                    ConsoleKind::Note);
    return opened;
}

// The AES-128 keys of the pieces still missing, each fetched once, through
// the playlist's GET, and kept in memory only.
void LessonFetch::fetchKey()
{
    for (; nextKey_ < pieces_.size(); ++nextKey_) {
        const LessonPiece &piece = pieces_.at(nextKey_);
        if (!piece.key.aes128 || keys_.contains(piece.key.url) || cache_->complete(nextKey_))
            continue;
        key_.setData(QByteArray());
        return get_.start(piece.key.url, &key_, aesKeyBytes);
    }
    disconnect(&get_, &RetriedGet::finished, this, &LessonFetch::keyFetched);
    fetchSegments();
}

void LessonFetch::keyFetched(const RetriedGet::Result &result)
{
    const QByteArray key = key_.data();
    if (!result.outcome.ok() || key.size() != aesKeyBytes) {
        disconnect(&get_, &RetriedGet::finished, this, &LessonFetch::keyFetched);
        return end(Outcome::failure(
            QStringLiteral("无法获取密钥：") +
            (result.outcome.ok()
                 ? QStringLiteral("密钥有%1字节，应为%2字节").arg(key.size()).arg(aesKeyBytes)
                 : result.outcome.cause)));
    }
    keys_.insert(pieces_.at(nextKey_).key.url, key);
    ++nextKey_;
    fetchKey();
}

std::unique_ptr<VideoSink> LessonFetch::makeSink(const QList<TsSegment> &files) const
{
    const QString stem = gradeDir_ + QLatin1Char('/') + videoStem(label_, contentId_);
    const QString tag = LessonCache::folderName(contentId_);
    // What a killed attempt at this lesson left of its video goes.
    clearVideoTemporaries(gradeDir_, tag);
    if (settings_.container == Settings::Container::Mp4)
        return std::make_unique<Mp4Sink>(files, stem, tag,
                                         lessonTags(facts_, settings_.portalHost));
    return std::make_unique<TsSink>(files, stem, tag);
}

// Each piece goes into the sink as soon as its cache file is complete, and
// decrypted first: nothing encrypted goes into the video. A piece arrives
// under its temporary name and takes its own once whole and decrypted.
void LessonFetch::fetchSegments()
{
    QList<TsSegment> files;
    for (int k = 0; k < pieces_.size(); ++k)
        files << TsSegment{cache_->piecePath(k), pieces_.at(k).discontinuity,
                           pieces_.at(k).seconds};
    // Every piece kept from before: their bytes tell what the video needs.
    if (cache_->reused() == pieces_.size()) {
        qint64 needed = 0;
        for (int k = 0; k < pieces_.size(); ++k)
            needed += QFileInfo(cache_->piecePath(k)).size();
        const Outcome room =
            checkRoom(gradeDir_ + QLatin1Char('/') + videoStem(label_, contentId_) +
                          (settings_.container == Settings::Container::Mp4 ? QStringLiteral(".mp4")
                                                                           : QStringLiteral(".ts")),
                      needed);
        if (!room.ok())
            return end(room);
    }
    sink_ = makeSink(files);
    const Outcome opened = sink_->open();
    if (!opened.ok())
        return end(opened);
    connect(sink_.get(), &VideoSink::finished, this, &LessonFetch::videoMade);

    QList<SegmentQueue::Segment> queued;
    for (int k = 0; k < pieces_.size(); ++k)
        queued.append({pieces_.at(k).url,
                       cache_->complete(k) ? cache_->piecePath(k) : cache_->partPath(k),
                       pieces_.at(k).range, pieces_.at(k).init ? maxInitBytes : maxSegmentBytes,
                       cache_->complete(k)});
    queue_ = std::make_unique<SegmentQueue>(network_, settings_, rule_, limit_);
    connect(queue_.get(), &SegmentQueue::progress, this, &LessonFetch::progress);
    connect(queue_.get(), &SegmentQueue::finished, this, &LessonFetch::segmentsFetched);
    queue_->setCheck([this](int index, const QString &) { return arrived(index); });
    const auto saved = [this](int index, const QString &) {
        // A piece that arrived whole and passed its check takes its name.
        const Outcome settled = cache_->complete(index) ? Outcome::success() : cache_->place(index);
        return settled.ok() ? sink_->segmentIn(index) : settled;
    };
    queue_->start(queued, saved, http2Url_);
}

// A piece that arrived whole is decrypted when it is encrypted, and has to
// be what its place in the playlist says before it goes on: junk is asked
// for again, and never reaches the video.
Outcome LessonFetch::arrived(int index)
{
    const LessonPiece &piece = pieces_.at(index);
    if (piece.key.aes128) {
        const Outcome decrypted =
            decryptSegmentFile(cache_->partPath(index), keys_.value(piece.key.url), piece.key.iv);
        if (!decrypted.ok())
            return decrypted;
    }
    const PieceKind kind = piece.init     ? PieceKind::Init
                           : piece.mapped ? PieceKind::Fragment
                                          : PieceKind::Ts;
    const Outcome checked = checkPiece(cache_->partPath(index), kind, index + 1);
    if (!checked.ok() || kind != PieceKind::Ts)
        return checked;
    return sameEncode(index);
}

// A lesson re-encoded since the last attempt may keep its segments' URIs: the
// first fresh piece beside a kept one of the same encode is compared with it,
// and when they differ the lesson starts over rather than mix the two.
Outcome LessonFetch::sameEncode(int index)
{
    if (encodeCompared_)
        return Outcome::success();
    const int kept = keptBeside(index);
    if (kept < 0)
        return Outcome::success();
    encodeCompared_ = true;
    const QString before = streamParameters(cache_->piecePath(kept));
    const QString now = streamParameters(cache_->partPath(index));
    if (before == now)
        return Outcome::success();
    startOver_ = QStringLiteral("第%1个分段的编码（%2）与上次留下的分段（%3）不同，此课重新下载")
                     .arg(index + 1)
                     .arg(now, before);
    return Outcome::failure(startOver_);
}

// The nearest piece kept from an earlier attempt, of a transport stream and
// with no new encode marked between it and piece `index`; -1 when none is.
int LessonFetch::keptBeside(int index) const
{
    const auto kept = [this](int k) {
        return cache_->complete(k) && !pieces_.at(k).init && !pieces_.at(k).mapped;
    };
    for (int k = index - 1; k >= 0 && !pieces_.at(k + 1).discontinuity; --k) {
        if (kept(k))
            return k;
    }
    for (int k = index + 1; k < pieces_.size() && !pieces_.at(k).discontinuity; ++k) {
        if (kept(k))
            return k;
    }
    return -1;
}

// The kept pieces are of another encode: they go, and every piece is fetched
// afresh.
void LessonFetch::startOver()
{
    consoleLine(startOver_, ConsoleKind::Note);
    startOver_.clear();
    queue_.reset();
    sink_->abandon();
    sink_.reset();
    cache_->remove();
    const Outcome cache = openCache(pieces_);
    if (!cache.ok())
        return end(cache);
    nextKey_ = 0;
    connect(&get_, &RetriedGet::finished, this, &LessonFetch::keyFetched);
    fetchKey();
}

void LessonFetch::segmentsFetched(const Outcome &outcome)
{
    if (!startOver_.isEmpty()) {
        // The queue goes once its signal has returned.
        const int run = run_;
        QMetaObject::invokeMethod(
            this,
            [this, run] {
                if (run == run_)
                    startOver();
            },
            Qt::QueuedConnection);
        return;
    }
    if (!outcome.ok())
        return end(outcome);
    consoleLine(QStringLiteral("分段下载完成"));
    consoleLine(QStringLiteral("开始合并文件"));
    consoleLine(QString());
    sink_->finish();
}

void LessonFetch::videoMade(const Outcome &outcome)
{
    if (!outcome.ok()) {
        // Pieces that made no video would make none the next time either:
        // the next attempt fetches them afresh. Any other failure (a full
        // disk) keeps them.
        dropPieces_ = sink_->madeOfJunk();
        return end(outcome);
    }
    videoPath_ = sink_->path();
    consoleLine(QStringLiteral("合并文件完毕..."));
    end(record(), Said::Already);
}

// The first ending decided wins: whichever step is under way is cut short,
// whatever it made of it, and the lesson ends from the event loop, once the
// step that decided it has returned.
void LessonFetch::end(const Outcome &outcome, Said said)
{
    if (!running_ || endTimer_.isActive())
        return;
    outcome_ = outcome;
    said_ = said;
    ++run_;
    loader_.cancel();
    disconnect(&get_, &RetriedGet::finished, this, &LessonFetch::keyFetched);
    get_.cancel();
    if (queue_)
        queue_->cancel();
    if (sink_ && !outcome.ok())
        sink_->abandon();
    endTimer_.start();
}

// A lesson that ended before its video says so: a failure its cause and,
// once the grade's folder is there, its line in the failure log; the
// complete pieces stay for the next attempt.
void LessonFetch::ended()
{
    queue_.reset();
    sink_.reset(); // it reads the cache files
    if (dropPieces_ && cache_) {
        cache_->remove();
        cache_.reset();
    }
    if (said_ == Said::NotYet && outcome_.cancelled()) {
        consoleLine(QStringLiteral("下载已取消"));
        keep();
    } else if (said_ == Said::NotYet && outcome_.failed()) {
        consoleLine(outcome_.cause, ConsoleKind::Problem);
        if (!gradeDir_.isEmpty()) {
            consoleLine(QStringLiteral("下载失败"));
            logFailure();
            keep();
        }
    }
    running_ = false;
    emit finished(outcome_);
}

// The video is in place: the record line, and the lesson's cache folder goes.
Outcome LessonFetch::record()
{
    const Outcome recorded = appendRecordLine(recordPath(root_), label_);
    if (!recorded.ok())
        consoleLine(recorded.cause, ConsoleKind::Problem);
    consoleLine(QStringLiteral("开始删除缓存TS文件..."));
    cache_->remove();
    consoleLine(QStringLiteral("删除完成..."));
    if (recorded.ok())
        return recorded;
    // A video that is not in the record would be fetched again unasked, so
    // the lesson does not count as done; the complete video stays.
    const Outcome unrecorded =
        Outcome::failure(QStringLiteral("视频已保存，但没有记入下载记录：") + videoPath_);
    consoleLine(unrecorded.cause, ConsoleKind::Problem);
    logFailure();
    return unrecorded;
}

void LessonFetch::logFailure()
{
    const Outcome logged =
        appendRecordLine(gradeDir_ + QStringLiteral("/log.txt"), failureLine(contentId_));
    if (!logged.ok())
        consoleLine(logged.cause, ConsoleKind::Problem);
}

// What was on its way goes.
void LessonFetch::keep()
{
    if (!cache_)
        return;
    cache_->clearTemporaries();
    consoleLine(QStringLiteral("已下载的分段留在 %1，下次下载此课时继续").arg(cache_->folder()),
                ConsoleKind::Note);
}
