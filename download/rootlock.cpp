/*
 * Guards a folder with a lock file inside it, held through a QLockFile until this object is
 * destroyed.
 */
#include "download/rootlock.h"

#include <QDir>
#include <QLockFile>

RootLock::RootLock(const QString &root)
    : root_(root), lock_(std::make_unique<QLockFile>(lockPath(root)))
{
    // A plan may run for hours: only a lock whose program is gone is stale,
    // never one that is merely old.
    lock_->setStaleLockTime(0);
}

// Defined here, where QLockFile is a complete type; deleting it releases a lock still held.
RootLock::~RootLock() = default;

Outcome RootLock::acquire()
{
    // The lock file lies in the root, so the folder must exist before tryLock can create it.
    QDir().mkpath(root_);
    // Zero means one try without waiting for the holder.
    if (lock_->tryLock(0))
        return Outcome::success();
    if (lock_->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        lock_->getLockInfo(&pid, &host, &application);
        return Outcome::failure(
            QStringLiteral("另一个下载程序（%1，进程 %2）正在使用下载文件夹：%3\n"
                           "本次不下载。等它结束后再试；若它已不在运行，请删除 %4。")
                .arg(application, QString::number(pid), root_, lockPath(root_)));
    }
    const QString why = lock_->error() == QLockFile::PermissionError
                            ? QStringLiteral("没有写入权限")
                            : QStringLiteral("无法创建锁文件");
    return Outcome::failure(
        QStringLiteral("无法锁定下载文件夹：%1：%2\n本次不下载。").arg(root_, why));
}

QString RootLock::lockPath(const QString &root)
{
    return root + QStringLiteral("/.quorvel.lock");
}
