#include "download/lessonsegments.h"

#include "download/lessoncache.h"
#include "download/segmentdecrypt.h"
#include "download/videosink.h"
#include "mux/piececheck.h"
#include "mux/streamparameters.h"

namespace
{
// An initialization section holds the tracks' descriptions, a few KiB.
constexpr qint64 maxInitBytes = 4 << 20;
} // namespace

LessonSegments::LessonSegments(Network *network, const Settings &settings, RateLimit *limit)
    : queue_(network, settings, RetryRule(), limit)
{
    connect(&queue_, &SegmentQueue::progress, this, &LessonSegments::progress);
    connect(&queue_, &SegmentQueue::finished, this, &LessonSegments::fetched);
    queue_.setCheck([this](int index, const QString &) { return arrived(index); });
}

// Each piece goes into the sink as soon as its cache file is complete, and
// decrypted first: nothing encrypted goes into the video. A piece arrives
// under its temporary name and takes its own once whole and decrypted.
void LessonSegments::start(const QList<LessonPiece> &pieces, LessonCache &cache,
                           const QHash<QUrl, QByteArray> &keys, VideoSink &sink,
                           const QUrl &http2Url)
{
    pieces_ = pieces;
    cache_ = &cache;
    keys_ = keys;
    sink_ = &sink;
    encodeCompared_ = reencoded_ = false;
    QList<SegmentQueue::Segment> queued;
    for (int k = 0; k < pieces_.size(); ++k)
        queued.append({pieces_.at(k).url,
                       cache.complete(k) ? cache.piecePath(k) : cache.partPath(k),
                       pieces_.at(k).range, pieces_.at(k).init ? maxInitBytes : maxSegmentBytes,
                       cache.complete(k)});
    const auto saved = [this](int index, const QString &) {
        // A piece that arrived whole and passed its check takes its name.
        const Outcome settled = cache_->complete(index) ? Outcome::success() : cache_->place(index);
        return settled.ok() ? sink_->segmentIn(index) : settled;
    };
    queue_.start(queued, saved, http2Url);
}

void LessonSegments::fetched(const Outcome &outcome)
{
    // The queue's cause names the piece's address; the line says why.
    if (reencoded_ && !outcome.cancelled())
        return emit finished({Outcome::failure(reencodedLine_), true});
    emit finished({outcome, false});
}

// A piece that arrived whole is decrypted when it is encrypted, and has to
// be what its place in the playlist says before it goes on: junk is asked
// for again, and never reaches the video.
Outcome LessonSegments::arrived(int index)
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
Outcome LessonSegments::sameEncode(int index)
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
    reencoded_ = true;
    reencodedLine_ =
        QStringLiteral("第%1个分段的编码（%2）与上次留下的分段（%3）不同，此课重新下载")
            .arg(index + 1)
            .arg(now, before);
    return Outcome::failure(reencodedLine_);
}

// The nearest piece kept from an earlier attempt, of a transport stream and
// with no new encode marked between it and piece `index`; -1 when none is.
int LessonSegments::keptBeside(int index) const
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
