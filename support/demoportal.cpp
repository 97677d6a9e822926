#include "support/demoportal.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace
{
// Where the sample portal lies relative to the front end's own folder. On
// Windows it is installed beside the front ends, where it finds their DLLs.
#ifdef Q_OS_WIN
const char *const placesOfProgram[] = {"sampleportal.exe", "tools/sampleportal.exe"};
#else
const char *const placesOfProgram[] = {"tools/sampleportal", "../lib/quorvel/sampleportal"};
#endif
constexpr int startMs = 30000;
} // namespace

DemoPortal::DemoPortal(const QString &programDir) : programDir_(programDir)
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

DemoPortal::~DemoPortal()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Its input ending is what stops it on Windows, where a console program
    // has no window to take terminate()'s close message.
    process_.closeWriteChannel();
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool DemoPortal::start()
{
    QString program;
    for (const char *place : placesOfProgram) {
        const QFileInfo candidate(QDir(programDir_).filePath(QLatin1String(place)));
        if (candidate.isFile() && candidate.isExecutable()) {
            program = candidate.canonicalFilePath();
            break;
        }
    }
    if (program.isEmpty()) {
        error_ = QStringLiteral("%1 旁没有 sampleportal 程序").arg(programDir_);
        return false;
    }
    process_.start(program, QStringList());
    if (!process_.waitForStarted(startMs)) {
        error_ = QStringLiteral("无法运行 %1（系统：%2）").arg(program, process_.errorString());
        return false;
    }
    // Its first line is the address it serves on, once it is listening.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(startMs)) {
            error_ = process_.state() == QProcess::NotRunning
                         ? QStringLiteral("sampleportal 已结束，代码%1").arg(process_.exitCode())
                         : QStringLiteral("sampleportal 没有给出地址");
            return false;
        }
    }
    const QString line = QString::fromLatin1(process_.readLine()).trimmed();
    static const QRegularExpression address(QStringLiteral("^127\\.0\\.0\\.1:[0-9]{1,5}$"));
    if (!address.match(line).hasMatch()) {
        error_ = QStringLiteral("sampleportal 给出的不是地址：") + line;
        return false;
    }
    hostPort_ = line;
    return true;
}
