/*
 * Measures the free space on a path's disk and words a shortage for the user. The check made
 * beforehand builds the full-disk failure only on a known shortfall; that failure measures again,
 * so the figure it shows can differ from the one that decided.
 */
#include "support/diskroom.h"

#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

namespace
{
QString amount(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}
} // namespace

qint64 freeBytes(const QString &path)
{
    const QFileInfo info(path);
    // A file still to be written has no entry to ask about, so its folder stands in.
    const QStorageInfo storage(info.isDir() ? path : info.absolutePath());
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

Outcome diskFull(const QString &path, qint64 needed)
{
    QString cause = QStringLiteral("磁盘空间不足，无法写入 ") + path;
    QStringList known;
    if (needed >= 0)
        known << QStringLiteral("本课约需%1").arg(amount(needed));
    const qint64 free = freeBytes(path);
    if (free >= 0)
        known << QStringLiteral("该磁盘只剩%1").arg(amount(free));
    if (!known.isEmpty())
        cause += QStringLiteral("（") + known.join(QStringLiteral("，")) + QStringLiteral("）");
    return Outcome::failure(cause +
                            QStringLiteral("。已下载的分段保留，腾出空间后再下载此课即可继续"));
}

Outcome checkRoom(const QString &path, qint64 needed)
{
    const qint64 free = freeBytes(path);
    return free < 0 || free >= needed ? Outcome::success() : diskFull(path, needed);
}
