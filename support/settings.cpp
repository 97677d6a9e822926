#include "support/settings.h"

#include <QRegularExpression>
#include <algorithm>
#include <iterator>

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

std::optional<Settings::Container> containerFrom(const QString &text)
{
    if (text.compare(QLatin1String("mp4"), Qt::CaseInsensitive) == 0)
        return Settings::Container::Mp4;
    if (text.compare(QLatin1String("ts"), Qt::CaseInsensitive) == 0)
        return Settings::Container::Ts;
    return std::nullopt;
}

// The toolkit's own options, which the window's application object reads
// ("--name" works as "-name" there). Values follow as the next argument; some
// also take the "-name=value" form.
struct ToolkitOption {
    const char *name;
    bool takesValue;
    bool joinedValue;
};
const ToolkitOption toolkitOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"geometry", true, false},
    {"qwindowtitle", true, false},
    {"title", true, false},
    {"qwindowicon", true, false},
    {"icon", true, false},
    {"session", true, true},
    {"style", true, true},
    {"stylesheet", true, true},
    {"display", true, false},
    {"name", true, false},
    {"visual", true, false},
    {"qmljsdebugger", false, true},
    {"reverse", false, false},
    {"widgetcount", false, false},
    {"nograb", false, false},
    {"dograb", false, false},
    {"sync", false, false},
    {"testability", false, false},
};

// How many arguments from `at` on belong to a toolkit option: 0 when
// arguments[at] is none, -1 when its value is missing.
int toolkitOptionLength(const QStringList &arguments, int at)
{
    QString arg = arguments.at(at);
    if (arg.startsWith(QLatin1String("--")))
        arg.remove(0, 1);
    if (!arg.startsWith(QLatin1Char('-')))
        return 0;
    const QString name = arg.mid(1).section(QLatin1Char('='), 0, 0);
    for (const ToolkitOption &option : toolkitOptions) {
        if (name != QLatin1String(option.name))
            continue;
        if (arg.contains(QLatin1Char('=')))
            return option.joinedValue ? 1 : 0;
        if (!option.takesValue)
            return 1;
        return at + 1 < arguments.size() ? 2 : -1;
    }
    return 0;
}

Settings &current()
{
    static Settings settings;
    return settings;
}
} // namespace

SettingsParse parseSettings(const QStringList &arguments, const QString &envPortal,
                            const QString &envTimeout, const QString &envContainer)
{
    SettingsParse result;
    QString portal = envPortal;
    QString timeout = envTimeout;
    QString container = envContainer;
    const struct {
        QLatin1String name;
        QString &value;
    } valueOptions[] = {{QLatin1String("--portal"), portal},
                        {QLatin1String("--timeout"), timeout},
                        {QLatin1String("--container"), container}};
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        const auto option =
            std::find_if(std::begin(valueOptions), std::end(valueOptions), [&arg](const auto &o) {
                return arg == o.name || arg.startsWith(o.name + QLatin1Char('='));
            });
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            result.showHelp = true;
        } else if (arg == QLatin1String("--version")) {
            result.showVersion = true;
        } else if (option != std::end(valueOptions)) {
            const bool joined = arg != option->name;
            if (!joined && i + 1 >= arguments.size()) {
                result.error = arg + QStringLiteral(" needs a value");
                return result;
            }
            option->value = joined ? arg.mid(option->name.size() + 1) : arguments.at(++i);
            if (joined && option->value.isEmpty()) {
                result.error = option->name + QStringLiteral(" needs a value");
                return result;
            }
        } else {
            const int length = toolkitOptionLength(arguments, i);
            if (length < 0) {
                result.error = arg + QStringLiteral(" needs a value");
                return result;
            }
            if (length == 0) {
                result.error =
                    (arg.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option: ")
                                                      : QStringLiteral("unexpected argument: ")) +
                    arg;
                return result;
            }
            i += length - 1;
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
    if (!container.isEmpty()) {
        const auto kind = containerFrom(container);
        if (!kind) {
            result.error = QStringLiteral("not a container (mp4 or ts): ") + container;
            return result;
        }
        result.settings.container = *kind;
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
               "                        env QUORVEL_TIMEOUT); a transfer that moves less\n"
               "                        than %3 KiB/s on average over %4 s (or over the\n"
               "                        time-out, when longer) counts as timed out too\n"
               "  --container mp4|ts    what a video file holds: the lesson remuxed into MP4,\n"
               "                        or its segments joined as MPEG-TS (default mp4;\n"
               "                        env QUORVEL_CONTAINER)\n"
               "  --help                show this text\n"
               "  --version             show the version\n"
               "Qt's own options are passed to Qt (for example -platform offscreen).\n")
        .arg(QLatin1String(Settings::defaultPortalHost))
        .arg(Settings::defaultTimeoutSeconds)
        .arg(MinimumSpeed().bytesPerSecond / 1024)
        .arg(MinimumSpeed().windowMs / 1000);
}

const Settings &currentSettings()
{
    return current();
}

void setCurrentSettings(const Settings &settings)
{
    current() = settings;
}
