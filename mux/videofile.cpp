#include "mux/videofile.h"

#include <QRandomGenerator>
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

VideoFile::~VideoFile()
{
    discard();
}

bool VideoFile::open(const QString &folder)
{
    // A name of our own that nothing else uses: made new, never opened over.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        file_.setFileName(folder + QStringLiteral("/.quorvel-") +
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
