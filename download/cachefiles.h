#pragma once

#include "support/outcome.h"

#include <QString>
#include <QStringList>

// The segment cache below the download root. The root is often the user's
// Downloads folder, where a folder named "cache" may well hold the user's own
// files, so a lesson only ever removes the files that it names itself.

// The cache folder's path below `root`.
QString cacheFolder(const QString &root);
// Makes the cache folder below `root`: a failure when it cannot be made or
// when it leads out of the root (a symbolic link to a folder elsewhere).
Outcome makeCacheFolder(const QString &root);

// The cache folder below `root` when it is there and inside the root;
// otherwise an empty text. Makes nothing and says nothing.
QString existingCacheFolder(const QString &root);

// Removes each of `names` from `folder`: plain names of entries directly in
// it. A symbolic link is removed itself, never followed, and a folder of that
// name is left as it is; nothing else in `folder` is touched.
void removeCacheFiles(const QString &folder, const QStringList &names);
