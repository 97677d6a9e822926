#include "download/lessonpieces.h"

QList<LessonPiece> lessonPieces(const QList<HlsPlaylist::Segment> &segments)
{
    QList<LessonPiece> pieces;
    const HlsPlaylist::Init *current = nullptr;
    for (const HlsPlaylist::Segment &segment : segments) {
        const HlsPlaylist::Init &init = segment.init;
        if (init.present() &&
            (!current || current->url != init.url || !(current->range == init.range)))
            pieces.append({QString(), init.url, init.range, init.key, true, false, 0, false});
        current = &init;
        // A new encode is marked on its first media segment, which the
        // remux's timeline sees; a section brings no frames.
        pieces.append({segment.uri, segment.url, segment.range, segment.key, false,
                       segment.discontinuity, segment.seconds, init.present()});
    }
    return pieces;
}
