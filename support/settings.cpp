/*
 * Turns the command line and the environment into one checked settings object, or into the first
 * error found. Environment texts are laid down first and options overwrite them; only then is the
 * surviving text of each setting converted, so a bad variable that an option overrides is never
 * looked at. A table ties each option to the function that checks and stores its value, and
 * arguments outside it are tried as the toolkit's own. The certificate file is checked last.
 */
#include "support/settings.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <iterator>

namespace
{
// A host name or address with an optional port, as typed or copied from a
// browser: "host", "host:8080", "[::1]:8080", "http://host:8080/".
bool setPortal(const QString &text, Settings &settings)
{
    static const QRegularExpression pattern(
        QStringLiteral(
            "^(?:http://)?([A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])"
            "(?::([0-9]{1,5}))?/?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const QString port = match.captured(2);
    // The pattern lets any five digits through, so 0 and 65536 to 99999 are turned away here.
    if (!port.isEmpty() && (port.toInt() < 1 || port.toInt() > 65535))
        return false;
    settings.portalHost =
        match.captured(1) + (port.isEmpty() ? QString() : QLatin1Char(':') + port);
    return true;
}

bool setTimeout(const QString &text, Settings &settings)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // The comparisons also turn away "nan"; below a millisecond would mean none.
    if (!ok || !(seconds >= 0.001 && seconds <= 24 * 3600))
        return false;
    // The longest time, a day, is 86,400,000 ms and fits an int; 2.5 seconds become 2500.
    settings.timeoutMs = static_cast<int>(seconds * 1000);
    return true;
}

bool setConnections(const QString &text, Settings &settings)
{
    bool ok = false;
    const int connections = text.toInt(&ok);
    if (!ok || connections < 1 || connections > Settings::maxConnections)
        return false;
    settings.connections = connections;
    return true;
}

bool setContainer(const QString &text, Settings &settings)
{
    if (text.compare(QLatin1String("mp4"), Qt::CaseInsensitive) == 0)
        settings.container = Settings::Container::Mp4;
    else if (text.compare(QLatin1String("ts"), Qt::CaseInsensitive) == 0)
        settings.container = Settings::Container::Ts;
    else
        return false;
    return true;
}

bool setLimitRate(const QString &text, Settings &settings)
{
    const std::optional<qint64> rate = parseRate(text);
    // Exactly 0 passes as "no limit", while a rate between 0 and the minimum is refused.
    // parseRate() reads "0.5" as 1, so it is judged as a tiny rate and not as no limit.
    if (!rate || (*rate != 0 && *rate < Settings::minLimitRate))
        return false;
    settings.limitRate = *rate;
    return true;
}

// Each setting: its option, its environment variable, how its value is taken,
// and what a refused value is called.
struct Option {
    // Spelled with its dashes, as it is compared with the argument and shown in errors.
    const char *name;
    const char *environment;
    // Returns false, with the settings untouched, when it refuses the text.
    bool (*apply)(const QString &text, Settings &settings);
    // UTF-8 text ending in a colon, because the refused value is appended to it.
    const char *refusal;
};
// Values are applied in this order, so of several bad ones the earliest row is reported.
const Option options[] = {
    {"--portal", "QUORVEL_PORTAL", setPortal, "不是主机名，或端口不在 1 到 65535 之间："},
    {"--timeout", "QUORVEL_TIMEOUT", setTimeout, "不是以秒计的超时时间："},
    {"--connections", "QUORVEL_CONNECTIONS", setConnections, "不是 1 到 6 之间的连接数："},
    {"--container", "QUORVEL_CONTAINER", setContainer, "不是容器格式（mp4 或 ts）："},
    {"--limit-rate", "QUORVEL_LIMIT_RATE", setLimitRate,
     "不是每秒至少 1K 字节的速率（0 表示不限）："},
};
constexpr int optionCount = int(std::size(options));
// The index of the --portal row above; it must follow that row if the table is reordered.
constexpr int portalOption = 0;

// The toolkit's own options, which the window's application object reads
// ("--name" works as "-name" there). Values follow as the next argument; some
// also take the "-name=value" form.
struct ToolkitOption {
    // Without dashes, which are taken off the argument before comparing.
    const char *name;
    // The value is the next argument when none is joined on.
    bool takesValue;
    // Whether "-name=value" is accepted; where it is not, such an argument counts as unknown.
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
    // Both spellings become one: "--style=x" turns into "-style=x", whose name is then "style".
    if (arg.startsWith(QLatin1String("--")))
        arg.remove(0, 1);
    if (!arg.startsWith(QLatin1Char('-')))
        return 0;
    const QString name = arg.mid(1).section(QLatin1Char('='), 0, 0);
    for (const ToolkitOption &option : toolkitOptions) {
        if (name != QLatin1String(option.name))
            continue;
        // Tested before takesValue, so "-style=x" counts as one argument and does not swallow the
        // next, while "-platform=x" is no match.
        if (arg.contains(QLatin1Char('=')))
            return option.joinedValue ? 1 : 0;
        if (!option.takesValue)
            return 1;
        return at + 1 < arguments.size() ? 2 : -1;
    }
    return 0;
}

// A bundle that cannot be read or holds no certificate would leave https
// trusting nothing, which only shows later as every server untrusted.
bool holdsCertificate(const QString &path)
{
    QFile file(path);
    // The read is capped, so a huge or endless file cannot fill the memory. Only the PEM marker is
    // looked for; the certificate itself is not parsed.
    return file.open(QIODevice::ReadOnly) &&
           file.read(64 * 1024 * 1024).contains("-----BEGIN CERTIFICATE-----");
}

} // namespace

SettingsParse parseSettings(const QStringList &arguments, const QProcessEnvironment &environment)
{
    SettingsParse result;
    QString values[optionCount];
    // Marks values that came from the command line. It catches repeats, and decides whether an
    // error names the environment variable.
    bool given[optionCount] = {};
    // An unset variable leaves an empty text, which the applying loop passes over, so the default
    // stays.
    for (int o = 0; o < optionCount; ++o)
        values[o] = environment.value(QLatin1String(options[o].environment));
    // The first argument is the program's own name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // Parsing goes on, so a wrong argument after --help is still reported.
            result.showHelp = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            result.showVersion = true;
            continue;
        }
        if (arg == QLatin1String("--demo")) {
            result.demo = true;
            continue;
        }
        int option = 0;
        // Matches the name alone or followed by '=', so "--portalx" is not taken for --portal.
        // Without a match, option ends at optionCount.
        while (option < optionCount && arg != QLatin1String(options[option].name) &&
               !arg.startsWith(QLatin1String(options[option].name) + QLatin1Char('=')))
            ++option;
        if (option < optionCount) {
            const QString name = QLatin1String(options[option].name);
            QString value;
            // A longer argument has the '=' form: in "--timeout=5" the name takes 9 characters and
            // the value starts at index 10. Otherwise the next argument is taken as it stands,
            // even if it begins with a dash.
            if (arg.size() > name.size())
                value = arg.mid(name.size() + 1);
            else if (i + 1 < arguments.size())
                value = arguments.at(++i);
            // Covers both "--timeout" at the end and "--timeout=", so an option cannot blank out a
            // variable's value.
            if (value.isEmpty()) {
                result.error = name + QStringLiteral(" 缺少值");
                return result;
            }
            // Which of two values was meant cannot be told.
            if (given[option]) {
                result.error = name + QStringLiteral(" 只能给一次");
                return result;
            }
            given[option] = true;
            values[option] = value;
            continue;
        }
        const int length = toolkitOptionLength(arguments, i);
        if (length < 0) {
            result.error = arg + QStringLiteral(" 缺少值");
            return result;
        }
        if (length == 0) {
            result.error = (arg.startsWith(QLatin1Char('-')) ? QStringLiteral("未知选项：")
                                                             : QStringLiteral("多余的参数：")) +
                           arg;
            return result;
        }
        // The loop steps over one argument itself; a toolkit option with a separate value needs
        // one step more.
        i += length - 1;
    }
    // The sample portal of the demo wins over the environment's; given both
    // as options, one of them would be ignored.
    if (result.demo) {
        if (given[portalOption]) {
            result.error = QStringLiteral("--demo 不能与 --portal 同时使用");
            return result;
        }
        // Once empty, QUORVEL_PORTAL's value is not even checked, so a bad one cannot stop the
        // demo.
        values[portalOption].clear();
    }
    for (int o = 0; o < optionCount; ++o) {
        if (!values[o].isEmpty() && !options[o].apply(values[o], result.settings)) {
            // A value from the environment names its variable: the user may
            // not know it is set.
            result.error =
                (given[o] ? QString()
                          : QStringLiteral("环境变量 ") + QLatin1String(options[o].environment) +
                                QStringLiteral("：")) +
                QString::fromUtf8(options[o].refusal) + values[o];
            // Earlier rows are already stored by now, so the settings are only partly filled when
            // error is set.
            return result;
        }
    }
    const QString caFile = environment.value(QStringLiteral("SSL_CERT_FILE"));
    // A variable set to nothing counts as unset.
    if (!caFile.isEmpty()) {
        if (!holdsCertificate(caFile)) {
            result.error =
                QStringLiteral("环境变量 SSL_CERT_FILE：不是可读的 PEM 证书文件：") + caFile;
            return result;
        }
        result.settings.caFile = caFile;
    }
    return result;
}

QString helpText()
{
    // Each arg() fills the lowest number left, so the chain below must follow the numbers and not
    // the places in the text, where %4 stands before %3.
    return QStringLiteral(
               "用法：quorvel [选项]\n\n"
               "下载线上教学门户的课程录像。\n\n"
               "选项：\n"
               "  --portal HOST[:PORT]  课程门户的主机（默认 %1；\n"
               "                        环境变量 QUORVEL_PORTAL）\n"
               "  --timeout SECONDS     每个请求无响应的超时秒数（默认 %2；环境变量\n"
               "                        QUORVEL_TIMEOUT）；%4 秒内（超时更长时按超时）平均\n"
               "                        每秒不到 %3 KiB 的传输也算超时\n"
               "  --connections N       一课同时下载的分段数，1 到 %5（默认 %6；环境变量\n"
               "                        QUORVEL_CONNECTIONS），各用一个连接；服务器支持 HTTP/2\n"
               "                        时不论 N，最多 %7 个分段作为同一连接的流同时下载\n"
               "                        （用 --limit-rate 时除外）\n"
               "  --container mp4|ts    视频文件的格式：把课程转封装为 MP4，或把分段按\n"
               "                        MPEG-TS 拼接（默认 mp4；环境变量 QUORVEL_CONTAINER）\n"
               "  --limit-rate RATE     所有传输合计每秒的字节数，可带 K、M 或 G（1024、\n"
               "                        1048576 或 1073741824 倍）（默认 0：不限；环境变量\n"
               "                        QUORVEL_LIMIT_RATE）\n"
               "  --demo                在 127.0.0.1 上启动随程序附带的示例门户并使用它\n"
               "  -h, --help            显示本帮助并退出\n"
               "  --version             显示版本并退出\n\n"
               "环境变量 QUORVEL_OUT 设定选择文件夹之前的下载文件夹。\n"
               "环境变量 SSL_CERT_FILE 指定 https 信任的证书（PEM 文件），代替系统的证书\n"
               "（与 curl、OpenSSL 相同）。\n"
               "Qt 自身的选项交给 Qt（例如 -platform offscreen）。\n")
        .arg(QLatin1String(Settings::defaultPortalHost))
        .arg(Settings::defaultTimeoutSeconds)
        .arg(MinimumSpeed().bytesPerSecond / 1024)
        .arg(MinimumSpeed().windowMs / 1000)
        .arg(Settings::maxConnections)
        .arg(Settings::defaultConnections)
        .arg(Settings::maxStreams);
}

std::optional<qint64> parseRate(const QString &text)
{
    // Takes "2", "1.5", "1." and ".5", each with at most one unit letter; signs, exponents and
    // "KB" are refused.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)([kKmMgG]?)$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2).toLower();
    const double scale = unit == QLatin1String("k")   ? 1024.0
                         : unit == QLatin1String("m") ? 1024.0 * 1024
                         : unit == QLatin1String("g") ? 1024.0 * 1024 * 1024
                                                      : 1.0;
    // "1.5M" gives 1.5 * 1048576 = 1572864.
    const double rate = match.captured(1).toDouble() * scale;
    // Far beyond any line; also keeps the figure inside a qint64.
    if (rate > 1e15)
        return std::nullopt;
    // A rate above zero is never read as 0, which means no limit at all.
    if (rate > 0 && rate < 1)
        return 1;
    // A fraction of a byte is cut off: "1.5" without a unit gives 1.
    return static_cast<qint64>(rate);
}
