#pragma once

#include "support/outcome.h"

#include <QString>

// Room on the disk for a lesson's files, said in plain words when it is
// short: the system's "No space left on device" alone says neither how much
// was wanted nor how much is left.

// The bytes free to this user on the disk of `path` (a folder or a file in
// it); -1 when the system does not tell.
qint64 freeBytes(const QString &path);

// A full disk met while writing `path`: what the lesson needs (when
// `needed` is not negative) and what is free there, where it is known.
Outcome diskFull(const QString &path, qint64 needed = -1);

// Whether `needed` bytes fit on the disk of `path`: a full disk's failure
// when they plainly do not; a success when they do or the room is unknown.
Outcome checkRoom(const QString &path, qint64 needed);
