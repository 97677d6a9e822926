/*
 * Swaps one directory entry for another with the platform's own rename call and turns a refusal
 * into a failure that names the target, not the source.
 */
#include "support/fileentry.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

Outcome cannotWrite(const QString &path, const QString &why)
{
    // Both texts go in with one call, so a "%2" inside the path stays as it is.
    return Outcome::failure(QStringLiteral("无法写入文件 %1（系统：%2）").arg(path, why));
}

#ifdef Q_OS_WIN
namespace
{
// The system's own words for the calling thread's last error, in the
// language of the user's Windows; errno knows nothing of a Win32 call.
QString lastSystemError()
{
    // Read first, since later system calls may overwrite it.
    const DWORD code = GetLastError();
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    // A length of 0 means no text was found; the number then keeps the reason from being blank.
    const QString words = length != 0 ? QString::fromWCharArray(text, int(length)).trimmed()
                                      : QStringLiteral("错误 %1").arg(code);
    LocalFree(text);
    return words;
}
} // namespace
#endif

Outcome replaceEntry(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of becoming a copy.
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                    reinterpret_cast<const wchar_t *>(to.utf16()), MOVEFILE_REPLACE_EXISTING) != 0)
        return Outcome::success();
    return cannotWrite(to, lastSystemError());
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return Outcome::success();
    return cannotWrite(to, QString::fromLocal8Bit(std::strerror(errno)));
#endif
}
