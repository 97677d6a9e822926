#include "download/lessoncache.h"

#include "download/cachefiles.h"
#include "mux/videofile.h"
#include "support/fileentry.h"
#include "support/freshfile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <xxhash.h>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
const QString manifestName = QStringLiteral(".quorvel-lesson");
// Far above the manifest of any real lesson; a larger file is not ours.
constexpr qint64 maxManifestBytes = 64 << 20;

// A piece under its own name, or one of its temporaries (".part", and what
// a rewrite in place of the ".part" file names its own temporary). With
// `count` not negative, only the pieces 1 to `count` are ours.
bool pieceName(const QString &name, bool temporaryOnly, int count = -1)
{
    static const QRegularExpression piece(
        QStringLiteral("^([0-9]+)\\.piece(\\.part(\\.[^/]*)?)?$"));
    if (name == manifestName + QStringLiteral(".part"))
        return true;
    const QRegularExpressionMatch match = piece.match(name);
    if (!match.hasMatch() || (temporaryOnly && !name.contains(QLatin1String(".part"))))
        return false;
    bool number = false;
    const int index = match.captured(1).toInt(&number);
    return count < 0 || (number && index >= 1 && index <= count);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

// Removes the entries of our names in `folder` (of the first `count` pieces
// when `count` is not negative), the manifest with them when `withManifest`;
// a folder of such a name is left.
void removeOurs(const QString &folder, bool withManifest, int count = -1)
{
    QStringList names;
    for (const QString &name : entries(folder))
        if (pieceName(name, false, count))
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
    QFile file;
    if (!openOwnFile(file, path).ok() || file.size() > maxManifestBytes)
        return QByteArray();
    return file.readAll();
}

// Written out to the disk, so that what a name holds after a system crash is
// what was written before it took the name.
QString syncFile(QFile &file)
{
#ifndef Q_OS_WIN
    if (::fsync(file.handle()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
#else
    Q_UNUSED(file)
#endif
    return QString();
}

Outcome writeManifest(const QString &path, const QByteArray &text)
{
    FreshFile file(path + QStringLiteral(".part"));
    QString why;
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        why = file.errorString();
    else
        why = syncFile(file);
    file.close();
    if (why.isEmpty() && replaceEntry(file.fileName(), path).ok())
        return Outcome::success();
    QFile::remove(file.fileName());
    return cannotWrite(path, why.isEmpty() ? QStringLiteral("无法改名") : why);
}

// The manifest's head is the piece list; each piece placed since adds a line
// "piece <number> <length> <xxh3>". The last line of a piece counts; a line
// cut short by a crash names no piece.
using Marks = QHash<int, LessonCache::Mark>;

Marks readMarks(const QByteArray &rest)
{
    Marks marks;
    for (const QByteArray &line : rest.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 4 || fields.at(0) != "piece" || fields.at(3).size() != 16)
            continue;
        bool number = false;
        bool length = false;
        bool sum = false;
        const int index = fields.at(1).toInt(&number);
        const LessonCache::Mark mark{fields.at(2).toLongLong(&length),
                                     fields.at(3).toULongLong(&sum, 16)};
        if (number && length && sum)
            marks.insert(index, mark);
    }
    return marks;
}

// What the file at `path` holds, read through a name that is a plain file of
// one link only.
std::optional<LessonCache::Mark> markOf(const QString &path, QString *why = nullptr)
{
    QFile file;
    if (const Outcome opened = openOwnFile(file, path); !opened.ok()) {
        if (why)
            *why = opened.cause;
        return std::nullopt;
    }
    static constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(int(chunk), Qt::Uninitialized);
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                         &XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) != XXH_OK) {
        if (why)
            *why = QStringLiteral("内存不足");
        return std::nullopt;
    }
    LessonCache::Mark mark;
    for (;;) {
        const qint64 got = file.read(buffer.data(), chunk);
        if (got < 0) {
            if (why)
                *why = file.errorString();
            return std::nullopt;
        }
        if (got == 0) {
            mark.xxh3 = XXH3_64bits_digest(state.get());
            return mark;
        }
        mark.length += got;
        XXH3_64bits_update(state.get(), buffer.constData(), size_t(got));
    }
}

Outcome appendMark(const QString &path, int index, const LessonCache::Mark &mark)
{
    const QByteArray line = "piece " + QByteArray::number(index) + ' ' +
                            QByteArray::number(mark.length) + ' ' +
                            QByteArray::number(mark.xxh3, 16).rightJustified(16, '0') + '\n';
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.open(QIODevice::Append) || file.write(line) != line.size())
        return cannotWrite(path, file.errorString());
    return Outcome::success();
#else
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return cannotWrite(path, QString::fromLocal8Bit(std::strerror(errno)));
    // Not synced: a line that a crash takes away only has its piece fetched
    // again, while a sync per piece would cost more than the pieces it saves.
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return written ? Outcome::success() : cannotWrite(path, why);
#endif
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
    const QByteArray kept = marked ? readManifest(mark) : QByteArray();
    Marks marks;
    if (marked && kept.startsWith(wanted)) {
        marks = readMarks(kept.mid(wanted.size()));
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
    // A piece counts only as the bytes it was placed with: one cut short,
    // changed, doubled or swapped with another is fetched again, and so is
    // one that is a link or has a name elsewhere too.
    QStringList unsound;
    for (int k = 0; k < pieces.size(); ++k) {
        const QString path = piecePath(k);
        const auto placed = marks.constFind(k + 1);
        const QFileInfo info(path);
        bool sound = false;
        if (placed != marks.constEnd() && !info.isSymLink() && info.isFile() &&
            info.size() == placed->length && placed->length > 0) {
            const std::optional<Mark> found = markOf(path);
            sound = found && found->length == placed->length && found->xxh3 == placed->xxh3;
        }
        complete_.append(sound);
        if (!sound && (info.exists() || info.isSymLink()))
            unsound << QFileInfo(path).fileName();
    }
    removeCacheFiles(folder_, unsound);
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
    QString why;
    const std::optional<Mark> mark = markOf(partPath(index), &why);
    if (!mark)
        return cannotWrite(piecePath(index), why);
    const Outcome placed = replaceEntry(partPath(index), piecePath(index));
    if (!placed.ok())
        return placed;
    return appendMark(folder_ + QLatin1Char('/') + manifestName, index + 1, *mark);
}

void LessonCache::clearTemporaries()
{
    QStringList names;
    for (const QString &name : entries(folder_))
        if (pieceName(name, true))
            names << name;
    removeCacheFiles(folder_, names);
}

void LessonCache::discard(int index)
{
    removeCacheFiles(folder_, {QFileInfo(piecePath(index)).fileName()});
    if (index < complete_.size())
        complete_[index] = false;
}

void LessonCache::remove()
{
    if (folder_.isEmpty())
        return;
    // The manifest last: a removal cut short leaves pieces that still count.
    removeOurs(folder_, true);
    QDir().rmdir(folder_);
}

namespace
{
// The number of pieces a manifest of ours lists; -1 when `text` is not one.
int listedPieces(const QByteArray &text)
{
    // The head is one JSON document; the marks follow it.
    const int end = text.indexOf("\n}\n");
    const QJsonObject whole = QJsonDocument::fromJson(end < 0 ? text : text.left(end + 3)).object();
    const QJsonValue pieces = whole.value(QStringLiteral("pieces"));
    if (!whole.value(QStringLiteral("lesson")).isString() || !pieces.isArray())
        return -1;
    return pieces.toArray().size();
}
} // namespace

void sweepLessonFolders(const QString &root, int days)
{
    const QString cache = existingCacheFolder(root);
    if (cache.isEmpty())
        return;
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-days);
    // The grades' folders, where a lesson's video is written.
    const QStringList videoFolders =
        QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot |
                                                     QDir::Hidden | QDir::NoSymLinks)) {
        const QString folder = cache + QLatin1Char('/') + name;
        const QFileInfo mark(folder + QLatin1Char('/') + manifestName);
        if (mark.isSymLink() || !mark.isFile())
            continue;
        const int count = listedPieces(readManifest(mark.filePath()));
        if (count < 0)
            continue;
        // No lesson runs while a plan begins (one program per root), so the
        // video a lesson of ours had under way is what a killed run left.
        for (const QString &videoFolder : videoFolders)
            if (root + QLatin1Char('/') + videoFolder != cache)
                clearVideoTemporaries(root + QLatin1Char('/') + videoFolder, name);
        const QDateTime touched = std::max(QFileInfo(folder).lastModified(), mark.lastModified());
        if (touched >= before)
            continue;
        removeOurs(folder, true, count);
        QDir().rmdir(folder);
    }
}
