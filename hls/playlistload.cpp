#include "hls/playlistload.h"

namespace
{
// Playlists are text of a few hundred lines; anything far larger is not one.
constexpr qint64 maxPlaylistBytes = 4 << 20;
// A master playlist names media playlists; more levels than this is a loop.
constexpr int maxLevels = 3;
} // namespace

PlaylistLoader::PlaylistLoader(RetriedGet &get) : get_(get) {}

void PlaylistLoader::start(const QUrl &url)
{
    cancel();
    asked_ = url;
    level_ = 0;
    get_.setWhat(QStringLiteral("播放列表"), false);
    answer_ = connect(&get_, &RetriedGet::finished, this, &PlaylistLoader::fetched);
    request(url);
}

void PlaylistLoader::cancel()
{
    disconnect(answer_);
    get_.cancel();
}

void PlaylistLoader::request(const QUrl &url)
{
    body_.setData(QByteArray());
    get_.start(url, &body_, maxPlaylistBytes);
}

void PlaylistLoader::fetched(const RetriedGet::Result &result)
{
    if (!result.outcome.ok()) {
        Outcome failed = result.outcome;
        failed.cause = QStringLiteral("无法读取播放列表：") + failed.cause;
        return finish({failed, {}});
    }
    const HlsPlaylist playlist = parseHlsPlaylist(body_.data(), result.finalUrl);
    if (!playlist.outcome.ok() || !playlist.isMaster())
        return finish({playlist.outcome,
                       playlist.outcome.ok() ? playlist.segments : QList<HlsPlaylist::Segment>()});
    if (++level_ == maxLevels)
        return finish({Outcome::failure(QStringLiteral("无法读取播放列表：播放列表嵌套太深：") +
                                        asked_.toString()),
                       {}});
    request(playlist.bestVariant());
}

void PlaylistLoader::finish(const PlaylistLoad &load)
{
    disconnect(answer_);
    emit finished(load);
}
