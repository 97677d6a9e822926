#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QProcessEnvironment;

// The least a transfer must move once its answer has begun, besides the
// inactivity time-out: a server that sends a byte now and then would keep
// the inactivity timer from ever firing.
struct MinimumSpeed {
    qint64 bytesPerSecond = 1024;
    int windowMs = 30000; // the time-out instead, when that is longer
};

// Run-time settings: where the portal lives, how long a request may stay
// silent before it counts as timed out, how slow it may be, how many segments
// are fetched at once, how fast all transfers together may go, and what a
// lesson's video file holds.
struct Settings {
    static constexpr const char *defaultPortalHost = "h5.nty.tv189.com";
    static constexpr int defaultTimeoutSeconds = 30;
    static constexpr int defaultConnections = 4;
    // Qt opens at most six connections to one host.
    static constexpr int maxConnections = 6;
    // Requests of a lesson in flight at once as streams of one HTTP/2
    // connection: beyond this, waiting on the round trip costs little, and
    // each stream holds a buffer of its own.
    static constexpr int maxStreams = 32;
    // A slower limit would hold a connection back longer than any time-out.
    static constexpr qint64 minLimitRate = 1024;

    enum class Container {
        Mp4, // the segments remuxed into an MP4 file
        Ts,  // the segments joined byte for byte: an MPEG transport stream
    };

    QString portalHost = QString::fromLatin1(defaultPortalHost);
    int timeoutMs = defaultTimeoutSeconds * 1000;
    int connections = defaultConnections;
    Container container = Container::Mp4;
    MinimumSpeed minimumSpeed;
    qint64 limitRate = 0; // bytes per second over all transfers together; 0: none
    // A PEM bundle of the certificates https trusts, used instead of the
    // system's (SSL_CERT_FILE, as curl and OpenSSL take it); empty: the system's.
    QString caFile;
};

// The outcome of reading the command line and the environment.
struct SettingsParse {
    Settings settings;
    bool showHelp = false;
    bool showVersion = false;
    // Start the sample portal and use it instead of settings.portalHost.
    bool demo = false;
    QString error; // non-empty when an option was malformed
};

// Reads --portal HOST[:PORT], --timeout SECONDS, --connections N,
// --container mp4|ts, --limit-rate RATE, --demo, --help, --version from the
// arguments (the options win) and QUORVEL_PORTAL, QUORVEL_TIMEOUT,
// QUORVEL_CONNECTIONS, QUORVEL_CONTAINER, QUORVEL_LIMIT_RATE and
// SSL_CERT_FILE (a readable file holding a PEM certificate) from the
// environment. Qt's own options
// (-platform NAME, -style NAME, ...) are left for the toolkit; any other
// argument, and a bad or missing value, is an error.
SettingsParse parseSettings(const QStringList &arguments, const QProcessEnvironment &environment);

QString helpText();

// A rate in bytes per second as curl and wget take it: a number with an
// optional K, M or G (powers of 1024, either case); "1.5M" is 1572864, and a
// rate above zero is at least 1. Nullopt when the text is none.
std::optional<qint64> parseRate(const QString &text);
