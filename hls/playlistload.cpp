#include "hls/playlistload.h"

#include "support/console.h"

#include <algorithm>

namespace
{
// Playlists are text of a few hundred lines; anything far larger is not one.
constexpr qint64 maxPlaylistBytes = 4 << 20;
// A master playlist names media playlists; more levels than this is a loop.
constexpr int maxLevels = 3;
// How long a playlist that may grow is given before it is read again, when
// its target duration does not say (or says something far off).
constexpr qint64 defaultTargetSeconds = 10;
constexpr qint64 maxTargetSeconds = 60;

// The same segments, in the same order, with the same sequence numbers: a
// sliding window that moved on is not the same.
bool sameSegments(const QList<HlsPlaylist::Segment> &a, const QList<HlsPlaylist::Segment> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const HlsPlaylist::Segment &x, const HlsPlaylist::Segment &y) {
                          return x.url == y.url && x.range == y.range && x.sequence == y.sequence &&
                                 x.init.url == y.init.url && x.init.range == y.init.range;
                      });
}
} // namespace

PlaylistLoader::PlaylistLoader(Network *network, int timeoutMs, const MinimumSpeed &speed,
                               const RetryRule &rule, RateLimit *limit)
    : get_(network, timeoutMs, speed, rule, limit)
{
    get_.setWhat(QStringLiteral("播放列表"), false);
    connect(&get_, &RetriedGet::finished, this, &PlaylistLoader::fetched);
    again_.setSingleShot(true);
    connect(&again_, &QTimer::timeout, this, [this] { request(current_); });
    cancelled_.setSingleShot(true);
    cancelled_.setInterval(0);
    connect(&cancelled_, &QTimer::timeout, this, [this] {
        emit finished({Outcome::cancellation(), {}});
    });
}

void PlaylistLoader::start(const QUrl &url)
{
    reset();
    running_ = true;
    asked_ = url;
    level_ = 0;
    first_.reset();
    master_.reset();
    request(url);
}

void PlaylistLoader::cancel()
{
    if (!running_ && !cancelled_.isActive())
        return;
    reset();
    cancelled_.start();
}

// The running load goes, and nothing of it is reported.
void PlaylistLoader::reset()
{
    running_ = false;
    again_.stop();
    cancelled_.stop();
    get_.cancel();
}

void PlaylistLoader::request(const QUrl &url)
{
    current_ = url;
    body_.setData(QByteArray());
    get_.start(url, &body_, maxPlaylistBytes);
}

void PlaylistLoader::fetched(const RetriedGet::Result &result)
{
    if (!running_)
        return; // the cancelled request of a load that went
    if (!result.outcome.ok()) {
        Outcome failed = result.outcome;
        failed.cause = QStringLiteral("无法读取播放列表：") + failed.cause;
        return finish({failed, {}});
    }
    http2Url_ = result.http2 ? result.finalUrl : QUrl();
    const HlsPlaylist playlist =
        parseHlsPlaylist(body_.data(), result.finalUrl, master_ ? &*master_ : nullptr);
    if (!playlist.outcome.ok())
        return finish({playlist.outcome, {}});
    if (!playlist.isMaster())
        return media(playlist);
    if (++level_ == maxLevels)
        return finish({Outcome::failure(QStringLiteral("无法读取播放列表：播放列表嵌套太深：") +
                                        asked_.toString()),
                       {}});
    const QList<QUrl> unread = playlist.unreadBandwidths();
    if (!unread.isEmpty())
        consoleLine(
            QStringLiteral("%1个变体流的BANDWIDTH无法读取（如 %2），只在没有可读的变体流时选用")
                .arg(unread.size())
                .arg(unread.first().toString()),
            ConsoleKind::Problem);
    master_ = playlist.variables;
    request(playlist.bestVariant());
}

void PlaylistLoader::media(const HlsPlaylist &playlist)
{
    if (playlist.final())
        return finish({playlist.outcome, playlist.segments, http2Url_});
    if (!first_) {
        first_ = playlist;
        const qint64 target = playlist.targetSeconds;
        const qint64 seconds =
            target > 0 && target <= maxTargetSeconds ? target : defaultTargetSeconds;
        consoleLine(
            QStringLiteral("播放列表没有结束标记，%1秒后再读一次，看它是否仍在增长").arg(seconds),
            ConsoleKind::Note);
        again_.start(int(seconds * 1000));
        return;
    }
    if (!sameSegments(first_->segments, playlist.segments))
        return finish({Outcome::failure(QStringLiteral("课程仍在直播，结束后再下载")), {}});
    finish({playlist.outcome, playlist.segments, http2Url_});
}

void PlaylistLoader::finish(const PlaylistLoad &load)
{
    running_ = false;
    emit finished(load);
}
