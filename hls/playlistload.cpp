#include "hls/playlistload.h"

#include <QBuffer>

namespace
{
// Playlists are text of a few hundred lines; anything far larger is not one.
constexpr qint64 maxPlaylistBytes = 4 << 20;
// A master playlist names media playlists; more levels than this is a loop.
constexpr int maxLevels = 3;
} // namespace

PlaylistLoad loadPlaylist(RetriedGet &get, const QUrl &url)
{
    get.setWhat(QStringLiteral("播放列表"), false);
    PlaylistLoad load;
    QUrl next = url;
    for (int level = 0; level < maxLevels; ++level) {
        QBuffer body;
        const RetriedGet::Result fetched = get.run(next, &body, maxPlaylistBytes);
        if (fetched.outcome != HttpGet::Outcome::Ok) {
            load.outcome = fetched.outcome;
            load.error = fetched.error;
            return load;
        }
        const HlsPlaylist playlist = parseHlsPlaylist(body.data(), fetched.finalUrl);
        if (!playlist.valid) {
            load.error = QStringLiteral("不是播放列表：") + next.toString();
            return load;
        }
        if (!playlist.isMaster() && !playlist.refusal.isEmpty()) {
            load.error = playlist.refusal;
            load.refused = true;
            return load;
        }
        if (!playlist.isMaster()) {
            load.outcome = HttpGet::Outcome::Ok;
            load.segments = playlist.segments;
            return load;
        }
        next = playlist.bestVariant();
    }
    load.error = QStringLiteral("播放列表嵌套太深：") + url.toString();
    return load;
}
