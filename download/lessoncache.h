#pragma once

#include "download/lessonpieces.h"
#include "support/outcome.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

// The pieces of one lesson kept between attempts, in a folder of the lesson's
// own under the download root's cache: "cache/<lesson folder>/". The folder
// is marked as ours by a manifest (".quorvel-lesson") naming the lesson and
// its piece list, so that a later attempt at the same lesson with the same
// playlist takes up the pieces already there and fetches only the rest; a
// changed playlist starts the folder over. A piece is written under a
// temporary name and takes its own name only once it arrived whole (and was
// decrypted); the manifest then gains its length and checksum, and a later
// attempt takes up only a piece that still matches them. The check, not a
// sync per piece, is what makes a piece safe to take up after a crash: a
// piece whose bytes the crash took is fetched again, and the fetch does not
// wait for the disk. The cache keeps the decrypted bytes: what the video is
// made of.
//
// Only entries of our own names are ever removed or replaced, never through a
// symbolic link; a folder is removed only when it is then empty.
class LessonCache
{
public:
    // What identifies a complete piece's bytes.
    struct Mark {
        qint64 length = 0;
        quint64 xxh3 = 0; // XXH3, 64 bits: a checksum at memory speed
    };

    LessonCache(const QString &root, const QString &contentId);

    // The lesson's folder name: the content id itself when it is a plain
    // token (letters, digits, "-" and "_", up to 64), else one derived from
    // its hash, so that what the portal sends cannot change where it goes.
    static QString folderName(const QString &contentId);
    // What identifies the lesson's piece list, as the manifest holds it.
    static QByteArray manifest(const QString &contentId, const QList<LessonPiece> &pieces);

    // Makes the cache and the lesson's folder, takes up the complete pieces
    // of an earlier attempt with the same manifest (else starts over) and
    // clears stale temporaries. A failure when the folder cannot be used.
    Outcome open(const QList<LessonPiece> &pieces);

    QString folder() const { return folder_; }
    // Where piece `index` (from 0) is once complete, and where it is written
    // while it arrives.
    QString piecePath(int index) const;
    QString partPath(int index) const;
    // Piece `index` was complete when the cache was opened.
    bool complete(int index) const { return complete_.value(index); }
    int reused() const;

    // The piece written at partPath(index) is complete: it takes its name
    // and the manifest its mark. A piece whose
    // temporary is not a plain file of one link is refused.
    Outcome place(int index);
    // Removes the temporaries of pieces that did not arrive.
    void clearTemporaries();
    // Piece `index` is not what it should be: it goes, and its mark no
    // longer counts, so the next opening fetches it again.
    void discard(int index);
    // The lesson's video is recorded: its folder goes.
    void remove();

private:
    QString root_;
    QString contentId_;
    QString folder_;
    QVector<bool> complete_;
};

// Our lesson folders below `root`'s cache not touched for `days` days are
// removed: the files that their manifest lists, then the folder when that
// leaves it empty. A folder whose manifest is not one of ours is left.
// Nothing is made when there is no cache.
void sweepLessonFolders(const QString &root, int days = 30);
