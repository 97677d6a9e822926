/*
 * Finishes or reports short writes, and opens files for reading with checks on what the name
 * stands for. Opening clears the failure record, each write then loops until its bytes are taken,
 * and the fresh variant removes the old entry before going through the same open.
 */
#include "support/freshfile.h"

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool WholeWriteFile::open(OpenMode mode)
{
    writeFailure_.clear();
    diskFull_ = false;
    // ReadWrite contains the WriteOnly bit, so it is unbuffered too.
    return QFile::open(mode & WriteOnly ? mode | Unbuffered : mode);
}

qint64 WholeWriteFile::writeData(const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        // Fails, with the system's reason set, once the system writes nothing.
        const qint64 wrote = QFile::writeData(data + done, size - done);
        if (wrote <= 0) {
            // The one error the system names for a full disk.
            diskFull_ = diskFull_ || error() == ResourceError;
            if (writeFailure_.isEmpty())
                writeFailure_ = errorString();
            // Part of the data may already be in the file; the count is not told.
            return -1;
        }
        done += wrote;
    }
    return done;
}

bool FreshFile::open(OpenMode mode)
{
    if (!(mode & WriteOnly))
        return WholeWriteFile::open(mode);
    // A link goes itself; what cannot go (a folder) makes the open fail.
    QFile::remove(fileName());
    // NewOnly fails if an entry is still there or has reappeared since the removal.
    return WholeWriteFile::open((mode & ~(Truncate | Append | ExistingOnly)) | NewOnly);
}

Outcome openOwnFile(QFile &file, const QString &path)
{
#ifdef Q_OS_WIN
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly) ? Outcome::success()
                                          : Outcome::failure(file.errorString());
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Outcome::failure(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status {
    };
    // Asked of the open descriptor, not the name, so the file examined is the one read even if the
    // name changes meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        ::close(fd);
        return Outcome::failure(QStringLiteral("不是本程序独有的普通文件"));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Outcome::failure(file.errorString());
    }
    return Outcome::success();
#endif
}
