/*
 * Turns the text of a settings file into a download folder and a list of grades, stopping at the
 * first thing it cannot accept. The file itself is checked first; then each line is matched, split
 * into words and handled by its name, with the subjects passed on to readSubjects. Settings are
 * filled in as lines are taken, so a result with an error may still hold values from earlier
 * lines: look at the error before using them.
 */
#include "cli/syncsettings.h"

#include "catalogue/grades.h"
#include "cli/subjectargs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace
{
// A settings file is a few lines; far more is something else.
constexpr qint64 maxSettingsBytes = 64 << 10;

// The folder `text` names: absolute, or under the home folder from "~".
QString folderOf(const QString &text)
{
    if (text == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) drops only the "~" and keeps the slash, so "~/a/../b" becomes the home path plus
    // "/a/../b" and is cleaned to "b" under home. "~name/x" matches neither form and, not being
    // absolute, gives an empty text.
    if (text.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + text.mid(1));
    return QDir::isAbsolutePath(text) ? QDir::cleanPath(text) : QString();
}
} // namespace

QString defaultSyncSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quorvel/sync.conf");
}

SyncSettingsRead readSyncSettings(const QString &path)
{
    SyncSettingsRead read;
    QFile file(path);
    if (!file.exists()) {
        read.error = QStringLiteral("%1：没有这个设置文件（写法见 man quorvel-cli 和随附的示例 "
                                    "sync.conf）")
                         .arg(path);
        return read;
    }
    // A pipe or a device would be read for as long as it gives, or wait for
    // ever; the settings are a few lines.
    if (!QFileInfo(path).isFile()) {
        read.error = QStringLiteral("%1：不是普通文件").arg(path);
        return read;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("%1：无法读取（系统：%2）").arg(path, file.errorString());
        return read;
    }
    // One byte past the limit is asked for, so a file of 65536 bytes passes and a larger one is
    // noticed without being read whole.
    const QByteArray text = file.read(maxSettingsBytes + 1);
    if (text.size() > maxSettingsBytes) {
        read.error =
            QStringLiteral("%1：超过%2 KiB，不像设置文件").arg(path).arg(maxSettingsBytes >> 10);
        return read;
    }
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    static const QRegularExpression setting(QStringLiteral("^\\s*([a-z]+)\\s*=\\s*(.*?)\\s*$"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    bool outGiven = false;
    for (int number = 1; number <= lines.size(); ++number) {
        // Trimming also takes the "\r" that a CRLF file leaves at the end.
        const QString line = lines.at(number - 1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto refuse = [&](const QString &why) {
            read.error = QStringLiteral("%1 第%2行：%3").arg(path, QString::number(number), why);
            return read;
        };
        const QRegularExpressionMatch match = setting.match(line);
        if (!match.hasMatch())
            return refuse(QStringLiteral("不是“名称 = 值”：") + line);
        const QString name = match.captured(1);
        // The words serve grade; for out they only show that a value is there, and the whole
        // capture is used, so a folder name with spaces stays intact.
        const QStringList words = match.captured(2).split(space, Qt::SkipEmptyParts);
        if (words.isEmpty())
            return refuse(QStringLiteral("%1 没有值").arg(name));
        if (name == QLatin1String("out")) {
            if (outGiven)
                return refuse(QStringLiteral("out 只能给一次"));
            outGiven = true;
            read.settings.out = folderOf(match.captured(2));
            if (read.settings.out.isEmpty())
                return refuse(QStringLiteral("out 需要绝对路径（或以 ~/ 开头）：") +
                              match.captured(2));
        } else if (name == QLatin1String("grade")) {
            const std::optional<int> grade = gradeFromText(words.first());
            if (!grade)
                return refuse(QStringLiteral("没有年级 %1，可选的年级有：%2")
                                  .arg(words.first(), gradeNames().join(QLatin1Char(' '))));
            SyncGrade chosen;
            chosen.grade = *grade;
            // Grades are compared by number, so two spellings that gradeFromText maps to one
            // number count as a repeat.
            for (const SyncGrade &earlier : read.settings.grades)
                if (earlier.grade == chosen.grade)
                    return refuse(QStringLiteral("年级 %1 写了两次").arg(words.first()));
            const QString error =
                readSubjects(words.mid(1), chosen.grade, chosen.subjectBoxes, chosen.subjectKeys);
            if (!error.isEmpty())
                return refuse(error);
            read.settings.grades << chosen;
        } else {
            return refuse(QStringLiteral("没有设置项 %1（可用的有 out、grade）").arg(name));
        }
    }
    if (read.settings.grades.isEmpty())
        read.error = QStringLiteral("%1 中没有年级（如 grade = 七年级）").arg(path);
    return read;
}
