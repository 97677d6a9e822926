#include "download/records.h"

#include "support/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString recordPath(const QString &root)
{
    return root + QStringLiteral("/ydown.txt");
}

bool isRecorded(const QString &root, const QString &contentId)
{
    QFile file(recordPath(root));
    if (!QFileInfo::exists(file.fileName())) {
        file.open(QIODevice::WriteOnly);
        return false;
    }
    // An empty id would end every line.
    if (contentId.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.endsWith(contentId))
            return true;
    }
    return false;
}

bool appendRecordLine(const QString &path, const QString &text)
{
    consoleLine(QStringLiteral("开始写入下载记录："));
    consoleLine(text);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        consoleLine(QStringLiteral("无法写入文件：") + path);
        return false;
    }
    const QByteArray line = text.toUtf8() + '\n';
    const bool written = file.write(line) == line.size() && file.flush();
    file.close();
    if (!written)
        consoleLine(QStringLiteral("无法写入文件：") + path);
    return written;
}

QString makeFolder(const QString &root, const QString &name)
{
    const QString path = root + QLatin1Char('/') + name;
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    return QFileInfo(path).isDir() ? path : QString();
}

bool emptyFolder(const QString &path)
{
    QDir folder(path);
    folder.removeRecursively();
    return QDir().mkpath(path) &&
           folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}
