#pragma once

#include "download/hlsplaylist.h"
#include "download/httpget.h"

#include <QUrl>

// The media segments behind a play URL: the playlist is fetched, and a master
// playlist is followed to its highest-bandwidth variant.
struct PlaylistLoad {
    HttpGet::Outcome outcome = HttpGet::Outcome::Failed;
    QString error;
    QList<HlsPlaylist::Segment> segments;
    bool ok() const { return outcome == HttpGet::Outcome::Ok; }
};

PlaylistLoad loadPlaylist(HttpGet &http, const QUrl &url);
