#include "support/fileentry.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#endif

Outcome cannotWrite(const QString &path, const QString &why)
{
    return Outcome::failure(QStringLiteral("无法写入文件 %1（系统：%2）").arg(path, why));
}

Outcome replaceEntry(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    const bool replaced =
        MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                    reinterpret_cast<const wchar_t *>(to.utf16()), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool replaced =
        ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
    if (replaced)
        return Outcome::success();
    return cannotWrite(to, QString::fromLocal8Bit(std::strerror(errno)));
}
