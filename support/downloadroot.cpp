#include "support/downloadroot.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

DefaultRoot defaultRoot()
{
    // A folder of the user's choice, for both programs alike.
    const QString chosen = QString::fromLocal8Bit(qgetenv("QUORVEL_OUT"));
    if (!chosen.isEmpty()) {
        const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(chosen));
        return {folder, folder, QStringLiteral("默认：") + folder};
    }
#ifdef Q_OS_WIN
    // Many machines have a single drive; there the Downloads folder stands in.
    if (QFileInfo(QStringLiteral("D:/")).isDir())
        return {QStringLiteral("D:"), QStringLiteral("D:/"), QStringLiteral("默认D盘")};
#endif
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return {folder, folder, QStringLiteral("默认：") + folder};
}
