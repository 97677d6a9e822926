#pragma once

#include "hls/hlsplaylist.h"
#include "net/retriedget.h"

#include <QUrl>

// The media segments behind a play URL: the playlist is fetched, and a master
// playlist is followed to its highest-bandwidth variant. A media playlist
// whose segments cannot make a faithful video is refused.
struct PlaylistLoad {
    HttpGet::Outcome outcome = HttpGet::Outcome::Failed;
    QString error;
    bool refused = false; // read, but it holds what we do not support; `error` says what
    QList<HlsPlaylist::Segment> segments;
    bool ok() const { return outcome == HttpGet::Outcome::Ok; }
};

// Each playlist request is asked again on time-outs and transient failures,
// with a line naming the cause.
PlaylistLoad loadPlaylist(RetriedGet &get, const QUrl &url);
