/*
 * Makes, finds and clears files from the cache folder under a download root, comparing canonical
 * paths so that a link leading elsewhere is not accepted. Removal goes by plain names and reports
 * nothing back.
 */
#include "download/cachefiles.h"

#include "download/records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{
bool inside(const QString &path, const QString &root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added slash keeps "/d/root2" from passing as inside "/d/root"; a root of "/" has one
    // already.
    return !canonicalRoot.isEmpty() &&
           canonical.startsWith(canonicalRoot + (canonicalRoot.endsWith(QLatin1Char('/'))
                                                     ? QString()
                                                     : QStringLiteral("/")));
}
} // namespace

QString cacheFolder(const QString &root)
{
    return folderPath(root, QStringLiteral("cache"));
}

Outcome makeCacheFolder(const QString &root)
{
    const Outcome made = makeFolder(root, QStringLiteral("cache"));
    if (!made.ok())
        return made;
    // Checked after the making, since a path that does not exist has an empty canonical form.
    if (!inside(cacheFolder(root), root))
        return Outcome::failure(QStringLiteral("缓存文件夹指向下载文件夹之外，不使用：") +
                                cacheFolder(root));
    return Outcome::success();
}

QString existingCacheFolder(const QString &root)
{
    const QString path = root + QStringLiteral("/cache");
    return QFileInfo(path).isDir() && inside(path, root) ? path : QString();
}

void removeCacheFiles(const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
            name == QLatin1String(".."))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        // exists() and isDir() look at a link's target: a dangling link seems absent and a link to
        // a folder seems a folder, so isSymLink() is asked first.
        const QFileInfo entry(path);
        // QFile::remove unlinks a link itself; a folder is not ours to take.
        if (entry.isSymLink() || (entry.exists() && !entry.isDir()))
            QFile::remove(path);
    }
}
