#include "download/records.h"

#include "catalogue/lessonnaming.h"
#include "support/console.h"
#include "support/fileentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString recordPath(const QString &root)
{
    return root + QStringLiteral("/ydown.txt");
}

namespace
{
bool asciiLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether `line` ends with `id` standing whole: the line is the id alone, or
// the byte before it is not an ASCII letter or digit ("C0001" does not end
// with the id "0001").
bool endsWithWholeId(const QByteArray &line, const QByteArray &id)
{
    return line.endsWith(id) &&
           (line.size() == id.size() || !asciiLetterOrDigit(line.at(line.size() - id.size() - 1)));
}

// Writes all of `bytes` or says why not: a short write is followed by
// another, so a failure comes with the system's reason.
bool writeAll(QFile &file, const QByteArray &bytes, QString *why)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            *why = file.errorString();
            return false;
        }
        done += written;
    }
    return true;
}
} // namespace

bool isRecorded(const QString &root, const QString &contentId, const QString &label)
{
    QFile file(recordPath(root));
    // An empty id would end every line.
    if (contentId.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    // Compared as bytes, line by line: a NUL or a stretch of bytes that is not
    // UTF-8 in one line hides nothing after it.
    const QByteArray id = contentId.toUtf8();
    const QByteArray labelLine = visibleText(label).toUtf8();
    const QByteArray record = file.readAll();
    for (QByteArray line : record.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (endsWithWholeId(line, id) || (!labelLine.isEmpty() && line == labelLine))
            return true;
    }
    return false;
}

Outcome appendRecordLine(const QString &path, const QString &text)
{
    const QString line = visibleText(text);
    consoleLine(QStringLiteral("开始写入下载记录："), ConsoleKind::Record);
    consoleLine(ConsoleEvent{ConsoleKind::Record, line, path, {}});
    QFile file(path);
    QString why;
    // Unbuffered, so that a failed write is seen here and can be undone.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text |
                  QIODevice::Unbuffered)) {
        const qint64 before = file.size();
        if (writeAll(file, line.toUtf8() + '\n', &why)) {
            file.close();
            if (file.error() == QFileDevice::NoError)
                return Outcome::success();
            why = file.errorString();
        } else if (!file.resize(before)) {
            // A partial line would glue the next line to it.
            why += QStringLiteral("；") + file.errorString();
        }
    } else {
        why = file.errorString();
    }
    return cannotWrite(path, why);
}

Outcome checkRecord(const QString &root)
{
    QFile file(recordPath(root));
    if (!file.exists() || file.open(QIODevice::WriteOnly | QIODevice::Append))
        return Outcome::success();
    return Outcome::failure(
        QStringLiteral(
            "无法写入下载记录 %1（系统：%2）。\n下载的课程无法记入下载记录，本次不下载。")
            .arg(file.fileName(), file.errorString()));
}

QString folderPath(const QString &root, const QString &name)
{
    return root + QLatin1Char('/') + name;
}

Outcome makeFolder(const QString &root, const QString &name)
{
    const QString path = folderPath(root, name);
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    return QFileInfo(path).isDir() ? Outcome::success()
                                   : Outcome::failure(QStringLiteral("无法创建文件夹：") + path);
}

QString failureLine(const QString &contentId)
{
    return contentId + QStringLiteral("：下载失败");
}
