#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// One playlist as read from its text (RFC 8216): the media segments of a media
// playlist, or the variant streams of a master playlist. Tags that the
// download does not use are skipped.
struct HlsPlaylist {
    struct Segment {
        QString uri;                // as written in the playlist
        QUrl url;                   // resolved against the playlist's address
        bool discontinuity = false; // #EXT-X-DISCONTINUITY before it: a new encode
    };
    struct Variant {
        qint64 bandwidth = 0;
        QUrl url;
    };

    // false when the text does not start with #EXTM3U or holds a control
    // character other than the line breaks
    bool valid = false;
    QList<Segment> segments;
    QList<Variant> variants; // non-empty for a master playlist

    bool isMaster() const { return !variants.isEmpty(); }
    // The variant with the highest BANDWIDTH; the first of equals.
    QUrl bestVariant() const;
};

// Reads playlist text fetched from `address` (the address after redirects).
HlsPlaylist parseHlsPlaylist(const QByteArray &text, const QUrl &address);
