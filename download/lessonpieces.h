#pragma once

#include "hls/hlsplaylist.h"

#include <QList>

// What a lesson's video is made of, in order: its media segments, each
// initialization section before the segments it applies to (again wherever
// the section changes). Each piece is fetched into a cache file of its own.
struct LessonPiece {
    QString uri; // as written, for the cache file's name; empty for a section
    QUrl url;
    HlsPlaylist::ByteRange range;
    HlsPlaylist::Key key;
    bool init = false;          // an initialization section
    bool discontinuity = false; // a new encode starts here
    double seconds = 0;         // its playing time, as the playlist gives it
    bool mapped = false;        // a media segment under an initialization section
};

QList<LessonPiece> lessonPieces(const QList<HlsPlaylist::Segment> &segments);
