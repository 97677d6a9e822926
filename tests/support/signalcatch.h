#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

// Whether the process `pid` has a handler of its own for `signal` now, as
// Linux shows it (the SigCgt mask in /proc/PID/status). A signal sent
// before then would end the process the default way.
inline bool catchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:"))
            continue;
        bool read = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&read, 16);
        return read && (mask >> (signal - 1) & 1) != 0;
    }
    return false;
}
