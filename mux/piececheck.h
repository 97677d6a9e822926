#pragma once

#include "support/outcome.h"

#include <QString>

// What a piece of a lesson is meant to be, by where the playlist puts it.
enum class PieceKind {
    Ts,       // a media segment of a transport stream
    Init,     // an initialization section (#EXT-X-MAP)
    Fragment, // a media segment under an initialization section
};

// Whether the file at `path` can go into the video as a piece of that kind:
// a transport stream whose first packets carry audio or video of the
// programs its tables list (the start of a PES packet, or a run of packets
// that goes on from one before the segment); an initialization section whole, with its tracks
// (moov); an fMP4 fragment whole, with its media (moof and mdat). A piece
// under a section that is a transport stream is held to the first rule.
// Reads the first packets or the box headers only, never the whole file.
// A failure names piece `number` (from 1) and may be asked again
// (Retry::Later): a server that sent junk once may send the piece the next
// time.
Outcome checkPiece(const QString &path, PieceKind kind, int number);
