#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The cache file name of each segment, from its URI as written: the text
// between the first and the second "/" (or after the first "/" when there is
// no second), cut before "?", with any "\" removed; "seg/a.ts?t=5" gives
// "a.ts". A URI without "/", a name that is empty, "." or "..", longer than
// 100 bytes in UTF-8, or one that an earlier segment already has gets a name
// built from the segment's position, so every segment has a cache file of its
// own inside the cache folder.
QStringList cacheNames(const QStringList &writtenUris);
