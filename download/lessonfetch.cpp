#include "download/lessonfetch.h"

#include "download/lessoncache.h"
#include "download/lessontags.h"
#include "download/mp4sink.h"
#include "download/records.h"
#include "download/tssink.h"
#include "download/videoname.h"
#include "mux/videofile.h"
#include "support/console.h"
#include "support/diskroom.h"

#include <QFileInfo>

LessonFetch::LessonFetch(Network *network, const QString &root, const Settings &settings,
                         PlayLookup lookup, RateLimit *limit)
    : root_(root), settings_(settings), ownLimit_(settings.limitRate), address_(std::move(lookup)),
      playlist_(network, settings.timeoutMs, settings.minimumSpeed, RetryRule(),
                limit ? limit : &ownLimit_),
      keys_(network, settings.timeoutMs, settings.minimumSpeed, limit ? limit : &ownLimit_),
      segments_(network, settings, limit ? limit : &ownLimit_)
{
    connect(&address_, &PlayAddressLookup::finished, this, &LessonFetch::addressFound);
    connect(&playlist_, &PlaylistLoader::finished, this, &LessonFetch::loaded);
    connect(&keys_, &LessonKeys::finished, this, &LessonFetch::keysFetched);
    connect(&segments_, &LessonSegments::progress, this, &LessonFetch::progress);
    connect(&segments_, &LessonSegments::finished, this, &LessonFetch::segmentsFetched);
    endTimer_.setSingleShot(true);
    endTimer_.setInterval(0);
    connect(&endTimer_, &QTimer::timeout, this, &LessonFetch::ended);
}

LessonFetch::~LessonFetch() = default;

void LessonFetch::setRetryRule(const RetryRule &rule)
{
    playlist_.setRetryRule(rule);
    keys_.setRetryRule(rule);
    segments_.setRetryRule(rule);
}

void LessonFetch::start(const QString &contentId, const QString &label, const QString &grade,
                        const LessonFacts &facts)
{
    lesson_ = {contentId, label, grade, facts};
    cache_.reset();
    gradeDir_.clear();
    videoPath_.clear();
    dropPieces_ = false;
    refetched_ = false;
    keys_.forget();
    step_ = LessonStep::PlayAddress;
    address_.start(contentId);
}

void LessonFetch::cancel()
{
    end(Outcome::cancellation());
}

// A step's report is taken while that step runs; once the lesson is ending,
// every step reports its cancel, which goes unheard.
bool LessonFetch::takes(LessonStep step, const Outcome &outcome) const
{
    return step_ == step && !outcome.cancelled();
}

void LessonFetch::addressFound(const PlayAddress &address)
{
    if (!takes(LessonStep::PlayAddress, address.outcome))
        return;
    if (!address.outcome.ok())
        return end(address.outcome);
    playUrl_ = address.url;
    step_ = LessonStep::Playlist;
    playlist_.start(QUrl(playUrl_));
}

// Once the grade's folder is there, a failure is logged in it.
void LessonFetch::loaded(const PlaylistLoad &playlist)
{
    if (!takes(LessonStep::Playlist, playlist.outcome))
        return;
    const Outcome folder = makeFolder(root_, lesson_.grade);
    if (!folder.ok())
        return end(folder);
    gradeDir_ = folderPath(root_, lesson_.grade);
    consoleLine(QStringLiteral("开始下载:"));
    consoleLine(lesson_.label);
    if (!playlist.outcome.ok())
        return end(playlist.outcome);
    if (playlist.segments.isEmpty())
        return end(Outcome::failure(QStringLiteral("播放列表中没有分段：") + playUrl_));
    pieces_ = lessonPieces(playlist.segments);
    http2Url_ = playlist.http2Url;
    const Outcome cache = openCache();
    if (!cache.ok())
        return end(cache);
    fetchKeys();
}

// The lesson's cache folder, with what an earlier attempt at the same
// playlist left complete in it, said in one line.
Outcome LessonFetch::openCache()
{
    cache_ = std::make_unique<LessonCache>(root_, lesson_.contentId);
    const Outcome opened = cache_->open(pieces_);
    if (!opened.ok()) {
        cache_.reset();
        return opened;
    }
    if (cache_->reused() > 0)
        consoleLine(QStringLiteral("沿用上次已下载的%1个分段，只下载其余%2个")
                        .arg(cache_->reused())
                        .arg(pieces_.size() - cache_->reused()),
                    ConsoleKind::Note);
    return opened;
}

void LessonFetch::fetchKeys()
{
    step_ = LessonStep::Keys;
    keys_.start(pieces_, *cache_);
}

void LessonFetch::keysFetched(const Outcome &outcome)
{
    if (!takes(LessonStep::Keys, outcome))
        return;
    if (!outcome.ok())
        return end(outcome);
    fetchSegments();
}

void LessonFetch::fetchSegments()
{
    const Outcome opened = openSink();
    if (!opened.ok())
        return end(opened);
    step_ = LessonStep::Segments;
    segments_.start(pieces_, *cache_, keys_.keys(), *sink_, http2Url_);
}

// Every piece kept from before: their bytes tell what the video needs, and
// a disk without that much room fails the lesson before its video is begun.
Outcome LessonFetch::roomForKeptPieces() const
{
    if (cache_->reused() != pieces_.size())
        return Outcome::success();
    qint64 needed = 0;
    for (int k = 0; k < pieces_.size(); ++k)
        needed += QFileInfo(cache_->piecePath(k)).size();
    return checkRoom(
        ::videoPath(root_, lesson_.grade, lesson_.label, lesson_.contentId, settings_.container),
        needed);
}

// The video's sink, ready for the pieces.
Outcome LessonFetch::openSink()
{
    const Outcome room = roomForKeptPieces();
    if (!room.ok())
        return room;
    QList<TsSegment> files;
    for (int k = 0; k < pieces_.size(); ++k)
        files << TsSegment{cache_->piecePath(k), pieces_.at(k).discontinuity, pieces_.at(k).seconds,
                           pieces_.at(k).init};
    const QString stem = videoPathStem(root_, lesson_.grade, lesson_.label, lesson_.contentId);
    const QString tag = LessonCache::folderName(lesson_.contentId);
    // What a killed attempt at this lesson left of its video goes.
    clearVideoTemporaries(gradeDir_, tag);
    if (settings_.container == Settings::Container::Mp4)
        sink_ = std::make_unique<Mp4Sink>(files, stem, tag,
                                          lessonTags(lesson_.facts, settings_.portalHost));
    else
        sink_ = std::make_unique<TsSink>(files, stem, tag);
    connect(sink_.get(), &VideoSink::finished, this, &LessonFetch::videoMade);
    return sink_->open();
}

void LessonFetch::segmentsFetched(const SegmentsReport &report)
{
    if (!takes(LessonStep::Segments, report.outcome))
        return;
    if (report.reencoded)
        return startOver(report.outcome.cause);
    if (!report.outcome.ok())
        return end(report.outcome);
    step_ = LessonStep::Video;
    consoleLine(QStringLiteral("分段下载完成"));
    consoleLine(QStringLiteral("开始合并文件"));
    consoleLine(QString());
    sink_->finish();
}

// The kept pieces are of another encode: they go, and every piece is fetched
// afresh, from the keys on.
void LessonFetch::startOver(const QString &why)
{
    consoleLine(why, ConsoleKind::Note);
    sink_.reset();
    cache_->remove();
    const Outcome cache = openCache();
    if (!cache.ok())
        return end(cache);
    fetchKeys();
}

// The video failed its proof at piece `index`: that piece is fetched again,
// once a lesson, and the video made anew.
void LessonFetch::refetch(int index, const QString &why)
{
    refetched_ = true;
    consoleLine(QStringLiteral("%1；重新下载第%2个分段").arg(why).arg(index + 1),
                ConsoleKind::Note);
    // Inside its own report: it goes once that has returned.
    sink_.release()->deleteLater();
    cache_->discard(index);
    const Outcome cache = openCache();
    if (!cache.ok())
        return end(cache);
    fetchKeys();
}

void LessonFetch::videoMade(const Outcome &outcome)
{
    if (!takes(LessonStep::Video, outcome))
        return;
    if (!outcome.ok()) {
        const int faulty = sink_->faultySegment();
        if (faulty >= 0 && !refetched_)
            return refetch(faulty, outcome.cause);
        // Pieces that made no video, or one that is not the lesson, would
        // do so the next time too: the next attempt fetches them (or the one
        // at fault) afresh. Any other failure (a full disk) keeps them.
        if (faulty >= 0)
            cache_->discard(faulty);
        else
            dropPieces_ = sink_->madeOfJunk() || sink_->failedProof();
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
    if (step_ == LessonStep::Idle || step_ == LessonStep::Ending)
        return;
    step_ = LessonStep::Ending;
    outcome_ = outcome;
    said_ = said;
    address_.cancel();
    playlist_.cancel();
    keys_.cancel();
    segments_.cancel();
    if (sink_ && !outcome.ok())
        sink_->cancel();
    endTimer_.start();
}

// A lesson that ended before its video says so: a failure its cause and,
// once the grade's folder is there, its line in the failure log; the
// complete pieces stay for the next attempt.
void LessonFetch::ended()
{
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
    step_ = LessonStep::Idle;
    emit finished(outcome_);
}

// The video is in place: the record line, and the lesson's cache folder goes.
Outcome LessonFetch::record()
{
    const Outcome recorded = appendRecordLine(recordPath(root_), lesson_.label);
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
        appendRecordLine(gradeDir_ + QStringLiteral("/log.txt"), failureLine(lesson_.contentId));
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
