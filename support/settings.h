#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Run-time settings: where the portal lives and how long a request may stay
// silent before it counts as timed out.
struct Settings {
    static constexpr const char *defaultPortalHost = "h5.nty.tv189.com";
    static constexpr int defaultTimeoutSeconds = 30;

    QString portalHost = QString::fromLatin1(defaultPortalHost);
    int timeoutMs = defaultTimeoutSeconds * 1000;
};

// The outcome of reading the command line and the environment.
struct SettingsParse {
    Settings settings;
    bool showHelp = false;
    bool showVersion = false;
    QString error; // non-empty when an option was malformed
};

// Reads --portal HOST[:PORT], --timeout SECONDS, --help, --version from the
// arguments (the options win) and QUORVEL_PORTAL / QUORVEL_TIMEOUT from the
// environment. Qt's own options (-platform NAME, -style NAME, ...) are left
// for the toolkit; any other argument, and a bad or missing value, is an error.
SettingsParse parseSettings(const QStringList &arguments, const QString &envPortal,
                            const QString &envTimeout);

QString helpText();

// The settings in force for this run; set once at start-up.
const Settings &currentSettings();
void setCurrentSettings(const Settings &settings);
