#include "support/downloadroot.h"

#include <QDir>
#include <QStandardPaths>

DefaultRoot defaultRoot()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("D:"), QStringLiteral("D:/"), QStringLiteral("默认D盘")};
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return {folder, folder, QStringLiteral("默认") + folder};
#endif
}
