#pragma once

#include "cli/planreport.h"
#include "cli/syncsettings.h"
#include "support/settings.h"

#include <QDate>
#include <QString>
#include <QStringList>

// What the command line asks for, checked as far as it can be without a
// request to the portal.
struct CliRequest {
    enum class Command { Grades, Days, Lessons, Get, Sync };

    Command command = Command::Grades;
    int grade = -1;
    // The chosen day: a position in the day list (from 1), or a date.
    int dayPosition = 0;
    QDate dayDate;
    bool allDays = false;
    QStringList subjectBoxes; // the boxes of the --subject keys, in the order given
    QStringList subjectKeys;  // the --subject keys that no box carries
    QString out;              // the download root, absolute
    bool again = false;
    bool json = false;
    bool dryRun = false;
    Verbosity verbosity = Verbosity::Normal;
    bool demo = false; // the sample portal started for this run, in place of settings.portalHost
    Settings settings;
    // sync: its settings file, and the grades it keeps current.
    QString config;
    QList<SyncGrade> syncGrades;
};

struct CliParse {
    CliRequest request;
    bool showHelp = false;
    bool showVersion = false;
    QString error; // a usage error; empty when the arguments are good
};

// Reads the arguments (the program name first) and, for the settings, the
// window's environment variables.
CliParse parseCli(const QStringList &arguments);

QString cliHelp();
// One line that says how the commands are called, for usage errors.
QString cliUsage();
