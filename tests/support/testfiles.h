#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtTest>
#include <initializer_list>

// Small helpers shared by the test suites.

inline QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// The whole file, or "<missing>" when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every entry of `folder`, hidden ones too, by name.
inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// The files joined and cut again every `bytes` bytes, into files of their own
// in `dir`, as a packager that cuts at fixed sizes would.
inline QStringList recutFiles(const QStringList &files, int bytes, const QDir &dir)
{
    QByteArray all;
    for (const QString &file : files)
        all += readAll(file);
    QStringList cut;
    for (int at = 0; at < all.size(); at += bytes) {
        cut << dir.filePath(QString("cut%1-%2.ts").arg(bytes).arg(cut.size()));
        writeFile(cut.last(), all.mid(at, bytes));
    }
    return cut;
}
