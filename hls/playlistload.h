#pragma once

#include "hls/hlsplaylist.h"
#include "net/retriedget.h"
#include "support/outcome.h"

#include <QBuffer>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <optional>

// What a play URL leads to: the media segments, or why there are none.
struct PlaylistLoad {
    Outcome outcome;
    QList<HlsPlaylist::Segment> segments;
    // The media playlist's address when it came as a stream of an HTTP/2
    // connection; empty otherwise.
    QUrl http2Url;
};

// The media segments behind a play URL: the playlist is fetched, and a master
// playlist is followed to its highest-bandwidth variant. A media playlist
// whose segments cannot make a faithful video is refused. Each playlist
// request is asked again on time-outs and transient failures, with a line
// naming the cause.
//
// A media playlist that does not say it is complete (#EXT-X-ENDLIST or
// #EXT-X-PLAYLIST-TYPE:VOD) may still grow, as the playlist of a lesson on
// air does: it is read again after its target duration, and taken only when
// it has not changed (or has ended by then); one that grew fails the load.
class PlaylistLoader : public QObject
{
    Q_OBJECT
public:
    // Each playlist request has the time-out, the minimum speed and the
    // retries given; `limit`, when given, is shared with other requests and
    // outlives the loader.
    PlaylistLoader(Network *network, int timeoutMs, const MinimumSpeed &speed = {},
                   const RetryRule &rule = {}, RateLimit *limit = nullptr);

    void setRetryRule(const RetryRule &rule) { get_.setRule(rule); }

    // `finished` is emitted once, later, from the event loop.
    void start(const QUrl &url);
    // Ends the load at once; `finished` follows, cancelled. Nothing when no
    // load runs.
    void cancel();

signals:
    void finished(const PlaylistLoad &load);

private:
    void request(const QUrl &url);
    void fetched(const RetriedGet::Result &result);
    void media(const HlsPlaylist &playlist);
    void finish(const PlaylistLoad &load);
    void reset();

    RetriedGet get_;
    QBuffer body_;
    QUrl asked_;
    QUrl current_;  // the playlist asked for last
    QUrl http2Url_; // of the last answer, when it came over HTTP/2
    int level_ = 0;
    // The variables of the master playlist that led to the one asked for
    // now, which it may import.
    std::optional<QHash<QByteArray, QByteArray>> master_;
    // The first reading of a media playlist that may grow, while it waits to
    // be read again.
    QTimer again_;
    std::optional<HlsPlaylist> first_;
    bool running_ = false;
    // A cancel's report, from the event loop.
    QTimer cancelled_;
};
