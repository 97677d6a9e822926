#pragma once

#include "support/outcome.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

// One playlist as read from its text (RFC 8216): the media segments of a media
// playlist, or the variant streams of a master playlist. Tags that do not
// change the bytes of the video are skipped; docs/hls-tags.md lists each tag
// and what becomes of it.
struct HlsPlaylist {
    // Part of a resource (#EXT-X-BYTERANGE), or all of it.
    struct ByteRange {
        qint64 offset = 0;
        qint64 length = -1; // -1: the whole resource
        bool whole() const { return length < 0; }
        bool operator==(const ByteRange &other) const
        {
            return offset == other.offset && length == other.length;
        }
    };
    // How a segment or an initialization section is encrypted (#EXT-X-KEY).
    struct Key {
        bool aes128 = false; // AES-128-CBC with PKCS#7 padding; otherwise in clear
        QUrl url;            // where the 16-byte key is
        QByteArray iv;       // 16 bytes, given or made from the sequence number
    };
    // The initialization section that comes before media segments (#EXT-X-MAP).
    struct Init {
        QUrl url; // empty when the segments need none
        ByteRange range;
        Key key;
        bool present() const { return !url.isEmpty(); }
    };
    struct Segment {
        QString uri;                // as written in the playlist
        QUrl url;                   // resolved against the playlist's address
        bool discontinuity = false; // #EXT-X-DISCONTINUITY before it: a new encode
        ByteRange range;
        Key key;
        Init init;
        qint64 sequence = 0; // media sequence number
        // Its playing time as #EXTINF gives it; 0 when that is missing or
        // not a plausible number of seconds.
        double seconds = 0;
    };
    struct Variant {
        qint64 bandwidth = -1; // bits per second; -1 when it could not be read
        QUrl url;
    };

    // A failure when the text is no playlist (it does not start with #EXTM3U
    // or holds a control character other than the line breaks and white
    // space, named in the cause), or when a
    // media playlist's segments cannot make a faithful video (a tag we do not
    // support, a gap, a malformed attribute): its cause says which.
    Outcome outcome;
    QList<Segment> segments;
    QList<Variant> variants; // non-empty for a master playlist

    // Of a media playlist: #EXT-X-ENDLIST (no segment will be added),
    // #EXT-X-PLAYLIST-TYPE:VOD (it never changes) and #EXT-X-TARGETDURATION
    // in seconds (0 when absent).
    bool ended = false;
    bool vod = false;
    qint64 targetSeconds = 0;

    // Its #EXT-X-DEFINE variables by name: those of a master playlist are
    // what its variants' playlists may import.
    QHash<QByteArray, QByteArray> variables;

    bool isMaster() const { return !variants.isEmpty(); }
    // Whether its segments are all there will be, as it says itself.
    bool final() const { return ended || vod; }
    // The variant with the highest BANDWIDTH; the first of equals. A variant
    // whose BANDWIDTH could not be read comes after those that could.
    QUrl bestVariant() const;
    // The variants whose BANDWIDTH could not be read.
    QList<QUrl> unreadBandwidths() const;
};

// Reads playlist text fetched from `address` (the address after redirects);
// `imports`: the variables of the master playlist that led to it, if one did.
HlsPlaylist parseHlsPlaylist(const QByteArray &text, const QUrl &address,
                             const QHash<QByteArray, QByteArray> *imports = nullptr);
