#include "support/settings.h"

#include <QRegularExpression>

namespace
{
bool validHost(const QString &host)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
    return pattern.match(host).hasMatch();
}

std::optional<int> timeoutFrom(const QString &text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // The comparisons also turn away "nan"; below a millisecond would mean none.
    if (!ok || !(seconds >= 0.001 && seconds <= 24 * 3600))
        return std::nullopt;
    return static_cast<int>(seconds * 1000);
}

Settings &current()
{
    static Settings settings;
    return settings;
}
} // namespace

SettingsParse parseSettings(const QStringList &arguments, const QString &envPortal,
                            const QString &envTimeout)
{
    SettingsParse result;
    QString portal = envPortal;
    QString timeout = envTimeout;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            result.showHelp = true;
        } else if (arg == QLatin1String("--version")) {
            result.showVersion = true;
        } else if (arg == QLatin1String("--portal") || arg == QLatin1String("--timeout")) {
            if (i + 1 >= arguments.size()) {
                result.error = arg + QStringLiteral(" needs a value");
                return result;
            }
            (arg == QLatin1String("--portal") ? portal : timeout) = arguments.at(++i);
        } else if (arg.startsWith(QLatin1String("--portal="))) {
            portal = arg.mid(9);
        } else if (arg.startsWith(QLatin1String("--timeout="))) {
            timeout = arg.mid(10);
        }
    }
    if (!portal.isEmpty()) {
        if (!validHost(portal)) {
            result.error = QStringLiteral("not a host name: ") + portal;
            return result;
        }
        result.settings.portalHost = portal;
    }
    if (!timeout.isEmpty()) {
        const auto ms = timeoutFrom(timeout);
        if (!ms) {
            result.error = QStringLiteral("not a time-out in seconds: ") + timeout;
            return result;
        }
        result.settings.timeoutMs = *ms;
    }
    return result;
}

QString helpText()
{
    return QStringLiteral(
               "Usage: quorvel [options]\n"
               "Downloads the recorded lesson videos of the online teaching portal.\n\n"
               "Options:\n"
               "  --portal HOST[:PORT]  portal host (default %1; env QUORVEL_PORTAL)\n"
               "  --timeout SECONDS     inactivity time-out of every request (default %2;\n"
               "                        env QUORVEL_TIMEOUT)\n"
               "  --help                show this text\n"
               "  --version             show the version\n"
               "Other arguments are passed to Qt (for example -platform offscreen).\n")
        .arg(QLatin1String(Settings::defaultPortalHost))
        .arg(Settings::defaultTimeoutSeconds);
}

const Settings &currentSettings()
{
    return current();
}

void setCurrentSettings(const Settings &settings)
{
    current() = settings;
}
