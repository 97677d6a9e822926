/*
 * Keeps a video under a random temporary name beside its destination until commit() flushes it,
 * runs the check, syncs it where fsync exists and hands it to replaceEntry. An open file_ marks
 * one still to be removed, so the destructor cleans up after any early return.
 * clearVideoTemporaries matches the names open() builds, so the two patterns must change together.
 */
#include "mux/videofile.h"

#include "support/fileentry.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace
{
constexpr int attempts = 16;
} // namespace

void clearVideoTemporaries(const QString &folder, const QString &tag)
{
    // The random part is base 36 without hyphens, so tag "a" matches ".quorvel-a-1z.part" but not
    // ".quorvel-a-b-1z.part".
    const QRegularExpression ours(QStringLiteral("^\\.quorvel-") + QRegularExpression::escape(tag) +
                                  QStringLiteral("-[0-9a-z]+\\.part$"));
    // Hidden lists the dot names on Unix, System the links whose target is gone.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo entry(path);
        // A link goes itself, its target untouched; a folder is never ours.
        if (ours.match(name).hasMatch() && (entry.isSymLink() || !entry.isDir()))
            QFile::remove(path);
    }
}

VideoFile::~VideoFile()
{
    discard();
}

Outcome VideoFile::open(const QString &path, const QString &tag)
{
    const QString prefix = QFileInfo(path).path() + QStringLiteral("/.quorvel-") +
                           (tag.isEmpty() ? QString() : tag + QLatin1Char('-'));
    // A name of our own that nothing else uses: made new, never opened over.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        file_.setFileName(prefix + QString::number(QRandomGenerator::global()->generate64(), 36) +
                          QStringLiteral(".part"));
        if (file_.open(QIODevice::ReadWrite | QIODevice::NewOnly))
            return Outcome::success();
        // Only a name already taken is worth another try; a missing folder would fail for each
        // name.
        if (file_.error() != QFileDevice::OpenError || !file_.exists())
            break;
    }
    return cannotWrite(path, file_.errorString());
}

Outcome VideoFile::commit(const QString &path, const Check &check)
{
    // The check opens the file by its path, so buffered bytes must be out first.
    if (!file_.flush())
        return cannotWrite(path, file_.errorString());
    if (check) {
        const Outcome checked = check(file_.fileName());
        if (!checked.ok()) {
            discard();
            return checked;
        }
    }
#ifndef Q_OS_WIN
    if (::fsync(file_.handle()) != 0)
        return cannotWrite(path, QString::fromLocal8Bit(std::strerror(errno)));
#endif
    file_.close();
    const Outcome placed = replaceEntry(file_.fileName(), path);
    // Already closed, so discard() would no longer remove it.
    if (!placed.ok())
        QFile::remove(file_.fileName());
    return placed;
}

void VideoFile::discard()
{
    // Closed already once committed, or when it was never made.
    if (!file_.isOpen())
        return;
    file_.close();
    QFile::remove(file_.fileName());
}
