#include "download/lessoncache.h"

#include "download/cachefiles.h"
#include "support/fileentry.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace
{
const QString manifestName = QStringLiteral(".quorvel-lesson");
// Far above the manifest of any real lesson; a larger file is not ours.
constexpr qint64 maxManifestBytes = 64 << 20;

// A piece under its own name, or one of its temporaries (".part", and what
// a rewrite in place of the ".part" file names its own temporary).
bool pieceName(const QString &name, bool temporaryOnly)
{
    static const QRegularExpression piece(QStringLiteral("^[0-9]+\\.piece(\\.part(\\.[^/]*)?)?$"));
    if (name == manifestName + QStringLiteral(".part"))
        return true;
    return piece.match(name).hasMatch() &&
           (!temporaryOnly || name.contains(QLatin1String(".part")));
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

// Removes the entries of our names in `folder`, the manifest with them when
// `withManifest`; a folder of such a name is left.
void removeOurs(const QString &folder, bool withManifest)
{
    QStringList names;
    for (const QString &name : entries(folder))
        if (pieceName(name, false))
            names << name;
    removeCacheFiles(folder, names);
    if (withManifest)
        removeCacheFiles(folder, {manifestName});
}

// Only entries that we could have left, or none: a folder made by an
// attempt that ended before its manifest was written.
bool onlyOurs(const QString &folder)
{
    for (const QString &name : entries(folder))
        if (!pieceName(name, false))
            return false;
    return true;
}

QByteArray readManifest(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > maxManifestBytes)
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Outcome writeManifest(const QString &path, const QByteArray &text)
{
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                         file.write(text) == text.size() && file.flush();
    const QString why = file.errorString();
    file.close();
    if (written && replaceEntry(part, path).ok())
        return Outcome::success();
    QFile::remove(part);
    return cannotWrite(path, why);
}

QJsonObject rangeObject(const HlsPlaylist::ByteRange &range)
{
    return {{QStringLiteral("offset"), QString::number(range.offset)},
            {QStringLiteral("length"), QString::number(range.length)}};
}

// A resolved address as the lesson knows it: its place on the server. The
// same lesson may come from another host or port the next time.
QString placeOnServer(const QUrl &url)
{
    return url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
}

} // namespace

LessonCache::LessonCache(const QString &root, const QString &contentId)
    : root_(root), contentId_(contentId)
{
}

QString LessonCache::folderName(const QString &contentId)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$"));
    // Names that some systems keep for devices, whatever follows them.
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (plain.match(contentId).hasMatch() && !device.match(contentId).hasMatch())
        return contentId;
    // A "." never occurs in a plain token, so the two kinds never meet.
    return QStringLiteral("id.") +
           QString::fromLatin1(
               QCryptographicHash::hash(contentId.toUtf8(), QCryptographicHash::Sha256)
                   .toHex()
                   .left(32));
}

QByteArray LessonCache::manifest(const QString &contentId, const QList<LessonPiece> &pieces)
{
    QJsonArray list;
    for (const LessonPiece &piece : pieces) {
        QJsonObject entry{
            // A section's URI is kept resolved only.
            {QStringLiteral("uri"), piece.init ? placeOnServer(piece.url) : piece.uri},
            {QStringLiteral("range"), rangeObject(piece.range)},
            {QStringLiteral("init"), piece.init},
            {QStringLiteral("discontinuity"), piece.discontinuity},
        };
        if (piece.key.aes128)
            entry.insert(
                QStringLiteral("key"),
                QJsonObject{{QStringLiteral("uri"), placeOnServer(piece.key.url)},
                            {QStringLiteral("iv"), QString::fromLatin1(piece.key.iv.toHex())}});
        list.append(entry);
    }
    const QJsonObject whole{{QStringLiteral("lesson"), contentId},
                            {QStringLiteral("pieces"), list}};
    return QJsonDocument(whole).toJson(QJsonDocument::Indented);
}

Outcome LessonCache::open(const QList<LessonPiece> &pieces)
{
    complete_.clear();
    const Outcome cache = makeCacheFolder(root_);
    if (!cache.ok())
        return cache;
    folder_ = cacheFolder(root_) + QLatin1Char('/') + folderName(contentId_);
    const auto notOurs = [this] {
        return Outcome::failure(QStringLiteral("缓存中的课程文件夹不是本程序建立的，不使用：") +
                                folder_);
    };
    const QFileInfo folder(folder_);
    if (folder.isSymLink() || (folder.exists() && !folder.isDir()))
        return notOurs();
    if (!folder.exists() && !QDir().mkdir(folder_))
        return Outcome::failure(QStringLiteral("无法创建文件夹：") + folder_);
    const QString mark = folder_ + QLatin1Char('/') + manifestName;
    const QFileInfo markInfo(mark);
    const bool marked = markInfo.exists() || markInfo.isSymLink();
    if ((marked && (markInfo.isSymLink() || !markInfo.isFile())) || (!marked && !onlyOurs(folder_)))
        return notOurs();
    const QByteArray wanted = manifest(contentId_, pieces);
    if (marked && readManifest(mark) == wanted) {
        // Touched, so that the sweep counts the days from now.
        QFile touched(mark);
        if (touched.open(QIODevice::ReadWrite))
            touched.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        clearTemporaries();
    } else {
        // The old manifest goes first: no piece of the old list may count
        // for the new one, whenever this is cut short.
        removeCacheFiles(folder_, {manifestName});
        removeOurs(folder_, false);
        const Outcome written = writeManifest(mark, wanted);
        if (!written.ok())
            return written;
    }
    // An empty piece is what a system crash can leave of one just renamed;
    // fetching it again costs little.
    for (int k = 0; k < pieces.size(); ++k) {
        const QFileInfo piece(piecePath(k));
        complete_.append(!piece.isSymLink() && piece.isFile() && piece.size() > 0);
    }
    return Outcome::success();
}

QString LessonCache::piecePath(int index) const
{
    return folder_ + QStringLiteral("/%1.piece").arg(index + 1);
}

QString LessonCache::partPath(int index) const
{
    return piecePath(index) + QStringLiteral(".part");
}

int LessonCache::reused() const
{
    return int(complete_.count(true));
}

Outcome LessonCache::place(int index)
{
    return replaceEntry(partPath(index), piecePath(index));
}

void LessonCache::clearTemporaries()
{
    QStringList names;
    for (const QString &name : entries(folder_))
        if (pieceName(name, true))
            names << name;
    removeCacheFiles(folder_, names);
}

void LessonCache::remove()
{
    if (folder_.isEmpty())
        return;
    // The manifest last: a removal cut short leaves pieces that still count.
    removeOurs(folder_, true);
    QDir().rmdir(folder_);
}

void sweepLessonFolders(const QString &root, int days)
{
    const QString cache = existingCacheFolder(root);
    if (cache.isEmpty())
        return;
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-days);
    for (const QString &name : QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot |
                                                     QDir::Hidden | QDir::NoSymLinks)) {
        const QString folder = cache + QLatin1Char('/') + name;
        const QFileInfo mark(folder + QLatin1Char('/') + manifestName);
        if (mark.isSymLink() || !mark.isFile())
            continue;
        const QDateTime touched = std::max(QFileInfo(folder).lastModified(), mark.lastModified());
        if (touched >= before)
            continue;
        removeOurs(folder, true);
        QDir().rmdir(folder);
    }
}
