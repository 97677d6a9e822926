#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A grade that `sync` keeps current: every lesson of it, or those of the
// named subjects.
struct SyncGrade {
    int grade = -1;
    QStringList subjectBoxes; // as CliRequest::subjectBoxes
    QStringList subjectKeys;  // as CliRequest::subjectKeys
};

// What `sync` keeps current, and where.
struct SyncSettings {
    QString out; // the download folder, absolute; empty: the default one
    QList<SyncGrade> grades;
};

struct SyncSettingsRead {
    SyncSettings settings;
    QString error; // names the file and the line; empty when it was read
};

// quorvel/sync.conf in the user's configuration folder ($XDG_CONFIG_HOME,
// else ~/.config).
QString defaultSyncSettingsPath();

// Reads the settings file at `path`, UTF-8 text of lines "NAME = VALUE":
//   out = DIR                 the download folder (absolute, or from ~/), once
//   grade = GRADE [KEY...]    a grade, and the subjects to keep of it (all
//                             when none), as `get --subject` takes them
// Blank lines and lines starting with "#" are left alone. At least one grade.
SyncSettingsRead readSyncSettings(const QString &path);
