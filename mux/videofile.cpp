#include "mux/videofile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace
{
constexpr int attempts = 16;

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

bool replaceEntry(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                       reinterpret_cast<const wchar_t *>(to.utf16()),
                       MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

void clearVideoTemporaries(const QString &folder, const QString &tag)
{
    const QRegularExpression ours(QStringLiteral("^\\.quorvel-") + QRegularExpression::escape(tag) +
                                  QStringLiteral("-[0-9a-z]+\\.part$"));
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

bool VideoFile::open(const QString &folder, const QString &tag)
{
    const QString prefix =
        QStringLiteral("/.quorvel-") + (tag.isEmpty() ? QString() : tag + QLatin1Char('-'));
    // A name of our own that nothing else uses: made new, never opened over.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        file_.setFileName(folder + prefix +
                          QString::number(QRandomGenerator::global()->generate64(), 36) +
                          QStringLiteral(".part"));
        if (file_.open(QIODevice::ReadWrite | QIODevice::NewOnly))
            return true;
        if (file_.error() != QFileDevice::OpenError || !file_.exists())
            break;
    }
    error_ = file_.errorString();
    return false;
}

bool VideoFile::commit(const QString &path)
{
    if (!file_.flush()) {
        error_ = file_.errorString();
        return false;
    }
#ifndef Q_OS_WIN
    if (::fsync(file_.handle()) != 0) {
        error_ = systemReason();
        return false;
    }
#endif
    file_.close();
    if (!replaceEntry(file_.fileName(), path)) {
        error_ = systemReason();
        QFile::remove(file_.fileName());
        return false;
    }
    return true;
}

void VideoFile::discard()
{
    // Closed already once committed, or when it was never made.
    if (!file_.isOpen())
        return;
    file_.close();
    QFile::remove(file_.fileName());
}
