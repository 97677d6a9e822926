/*
 * Turns the command line into a CliRequest or the text of one error, and builds the help from the
 * same option definitions. Two tables drive it: one holds the settings with their environment
 * variables, the other says which operands and options a command takes. parseCli() lets the parser
 * split the arguments, refuses repeated single-value options, reads the settings, then hands over
 * to readCommand() for the checks that depend on the command. The reading helpers return an error
 * text, empty on success, and fill the request as they go, so a request that comes with an error
 * may be half filled.
 */
#include "cli/cliargs.h"

#include "catalogue/grades.h"
#include "catalogue/weekday.h"
#include "cli/subjectargs.h"
#include "cli/syncsettings.h"
#include "support/downloadroot.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace
{
// The window's settings, taken by the same reader as the window's: option,
// value, environment variable and what it sets.
struct SettingOption {
    const char *name;
    // The placeholder shown in the help. Being non-empty, it also tells QCommandLineParser that
    // the option takes a value.
    const char *value;
    // Used here for the help text alone; the variable itself is looked up by parseSettings(), so
    // the two spellings have to agree.
    const char *environment;
    QString description;
};

const QList<SettingOption> &settingOptions()
{
    // Built on the first call and shared afterwards. The limits and defaults in the descriptions
    // come from the Settings constants, so the help follows a change there.
    static const QList<SettingOption> options = {
        {"portal", "HOST[:PORT]", "QUORVEL_PORTAL",
         QStringLiteral("课程门户的主机（默认 %1）。")
             .arg(QLatin1String(Settings::defaultPortalHost))},
        {"timeout", "SECONDS", "QUORVEL_TIMEOUT",
         QStringLiteral("每个请求无响应的超时秒数（默认 %1）。")
             .arg(Settings::defaultTimeoutSeconds)},
        {"connections", "N", "QUORVEL_CONNECTIONS",
         QStringLiteral("一课同时下载的分段数，1 到 %1（默认 %2），\n"
                        "各用一个连接；服务器支持 HTTP/2 时不论 N，\n"
                        "最多 %3 个分段作为同一连接的流同时下载\n"
                        "（用 --limit-rate 时除外）。")
             .arg(Settings::maxConnections)
             .arg(Settings::defaultConnections)
             .arg(Settings::maxStreams)},
        {"container", "mp4|ts", "QUORVEL_CONTAINER",
         QStringLiteral("视频文件的格式：MP4，或把分段按 MPEG-TS 拼接\n（默认 mp4）。")},
        {"limit-rate", "RATE", "QUORVEL_LIMIT_RATE",
         QStringLiteral("所有传输合计每秒的字节数，可带 K、M 或 G\n"
                        "（1024、1048576 或 1073741824 倍）（默认 0：不限）。")},
    };
    return options;
}
// One spelling per option, shared by the registration in addOptions(), the command table and the
// isSet() lookups. QCommandLineParser reports an unregistered name as not set, so a mismatch would
// silently disable an option.
const QString dayName = QStringLiteral("day");
const QString allDaysName = QStringLiteral("all-days");
const QString subjectName = QStringLiteral("subject");
const QString outName = QStringLiteral("out");
const QString againName = QStringLiteral("again");
const QString jsonName = QStringLiteral("json");
const QString dryRunName = QStringLiteral("dry-run");
const QString quietName = QStringLiteral("quiet");
const QString verboseName = QStringLiteral("verbose");
const QString demoName = QStringLiteral("demo");
const QString configName = QStringLiteral("config");
const QString helpName = QStringLiteral("help");
const QString versionName = QStringLiteral("version");

// Each command: its name, its operands and the options it takes besides the
// settings.
struct CommandForm {
    CliRequest::Command command;
    const char *name;
    // Placeholders of the operands after the command name. Their number is what readCommand()
    // requires, and their text appears in its error.
    QStringList operands;
    // A command-specific option missing from this list is refused by readCommand() when it is
    // given.
    QStringList options;
};

const QList<CommandForm> &commandForms()
{
    static const QList<CommandForm> forms = {
        // --out is taken and ignored where it means nothing, so that an alias
        // that sets it works with every command.
        {CliRequest::Command::Grades, "grades", {}, {outName, jsonName}},
        {CliRequest::Command::Days, "days", {QStringLiteral("GRADE")}, {outName, jsonName}},
        {CliRequest::Command::Lessons,
         "lessons",
         {QStringLiteral("GRADE"), QStringLiteral("DAY")},
         {subjectName, outName, jsonName}},
        {CliRequest::Command::Get,
         "get",
         {QStringLiteral("GRADE")},
         {dayName, allDaysName, subjectName, outName, againName, jsonName, dryRunName, quietName,
          verboseName}},
        {CliRequest::Command::Sync, "sync", {}, {configName, outName, quietName, verboseName}},
    };
    return forms;
}

// The options that take one value: which of two was meant cannot be told.
QStringList singleValueOptions()
{
    // --subject is left out because it may be repeated. The settings are added from their table,
    // so a new setting is covered without a change here.
    QStringList names = {dayName, outName, configName};
    for (const SettingOption &setting : settingOptions())
        names << QLatin1String(setting.name);
    return names;
}

// Shared by parseCli() and cliHelp(), so that what is accepted and what is documented cannot drift
// apart.
void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("列出课程门户的年级、教学日和课程，并像 quorvel 窗口一样下载课程；\n"
                       "sync 按设置文件让所选年级的课程保持最新，无需人在场。\n\n"
                       "命令：\n"
                       "  grades                      各年级及其编号\n"
                       "  days GRADE                  该年级的教学日\n"
                       "  lessons GRADE DAY           当天的课程，以及下载记录中是否已有\n"
                       "  get GRADE (--day DAY | --all-days)\n"
                       "                              下载课程\n"
                       "  sync                        下载设置文件中各年级的新课程\n\n"
                       "GRADE 为年级名（七年级、十年级或高一）或其编号；\n"
                       "DAY 为日期（2020-03-02、2020-3-2）或日期列表中的序号；\n"
                       "KEY 为该年级提供的科目，写法同复选框、课程标题或 lessons 的输出\n"
                       "（数学、数学人教、英语外研版、道法/思政、道德与法治）。\n"
                       "环境变量 QUORVEL_OUT 设定默认的下载文件夹。\n"
                       "环境变量 SSL_CERT_FILE 指定 https 信任的证书（PEM 文件），\n"
                       "代替系统的证书（与 curl、OpenSSL 相同）。\n"
                       "退出码：0 完成，1 有课程或门户请求失败，2 参数有误，\n"
                       "130 被中断（SIGTERM 为 143）。"));
    // This only feeds the help: the parser does not insist on operands, so parseCli() checks for
    // the command itself. The name "command" also ends up in the usage line that cliHelp() matches
    // and replaces.
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("grades、days、lessons、get 或 sync"));
    // Qt's own help option would bring its English line and --help-all.
    parser.addOption({{QStringLiteral("h"), helpName}, QStringLiteral("显示本帮助并退出。")});
    parser.addOption({versionName, QStringLiteral("显示版本并退出。")});
    parser.addOptions({
        {dayName, QStringLiteral("get：要下载的教学日。"), QStringLiteral("DAY")},
        {allDaysName, QStringLiteral("get：该年级的每个教学日。")},
        {subjectName, QStringLiteral("lessons、get：只要这一科目（可重复）；\n不给则全部科目。"),
         QStringLiteral("KEY")},
        // The default is named, not shown: the manual page is made from this text.
        {outName,
         QStringLiteral("lessons、get、sync：下载文件夹（默认：QUORVEL_OUT，\n"
                        "否则为用户的下载文件夹，与窗口相同；\nsync 另可在设置文件中给出）。"),
         QStringLiteral("DIR")},
        {againName, QStringLiteral("get：下载记录中已有的课程也重新下载，而不跳过。")},
        {configName,
         QStringLiteral("sync：设置文件（默认 $XDG_CONFIG_HOME/quorvel/sync.conf，\n"
                        "未设 XDG_CONFIG_HOME 时为 ~/.config/quorvel/sync.conf）。"),
         QStringLiteral("FILE")},
        {demoName, QStringLiteral("在 127.0.0.1 上启动随程序附带的示例门户并使用它。")},
        {jsonName, QStringLiteral("grades、days、lessons：输出 JSON 数组而不是文本行；\n"
                                  "get：每课和最后的汇总各输出一行 JSON 对象。")},
        {dryRunName, QStringLiteral("get：只列出将下载和将跳过的课程及各视频的路径；\n"
                                    "只请求门户的列表。")},
        {{QStringLiteral("q"), quietName}, QStringLiteral("get、sync：只输出错误和汇总。")},
        {{QStringLiteral("v"), verboseName},
         QStringLiteral("get、sync：另输出每课的每一步和每次重试。")},
    });
    for (const SettingOption &setting : settingOptions())
        parser.addOption({QLatin1String(setting.name),
                          setting.description + QStringLiteral("\n环境变量 ") +
                              QLatin1String(setting.environment) + QStringLiteral("。"),
                          QLatin1String(setting.value)});
}

// The settings come from the same reader as the window's, given only the
// setting options that were on the command line.
QString readSettings(const QCommandLineParser &parser, CliRequest &request)
{
    // The list has the shape of a program's arguments, so it starts with a program name.
    QStringList arguments = {QStringLiteral("quorvel-cli")};
    // The options are written out again in one uniform shape: --timeout=30 becomes the two
    // elements "--timeout" and "30". An option that was not given is left out, so it does not hide
    // its environment variable.
    for (const SettingOption &setting : settingOptions()) {
        const QString name = QLatin1String(setting.name);
        if (parser.isSet(name))
            arguments << QStringLiteral("--") + name << parser.value(name);
    }
    if (parser.isSet(demoName))
        arguments << QStringLiteral("--") + demoName;
    const SettingsParse parsed = parseSettings(arguments, QProcessEnvironment::systemEnvironment());
    request.settings = parsed.settings;
    request.demo = parsed.demo;
    return parsed.error;
}

// A whole number from 1 up is a position in the day list, and other text has to be a date. So "3"
// sets dayPosition to 3, "2020-3-2" fails toInt() and sets dayDate, and "0" is refused as neither.
// Whether the position exists is not known here, as the list comes from the portal.
QString readDay(const QString &text, CliRequest &request)
{
    bool number = false;
    const int position = text.toInt(&number);
    if (number && position >= 1) {
        request.dayPosition = position;
        return QString();
    }
    const std::optional<QDate> date = readDate(text);
    if (!date)
        return QStringLiteral("不是日期（如 2020-03-02），也不是日期列表中的序号：") + text;
    request.dayDate = *date;
    return QString();
}

// The rest of the checks, once the command is known.
QString readCommand(const QCommandLineParser &parser, const CommandForm &form, CliRequest &request)
{
    // The first positional argument is the command name itself. For "lessons 7 2" this leaves "7"
    // and "2", which matches the two operands in the table.
    const QStringList operands = parser.positionalArguments().mid(1);
    if (operands.size() != form.operands.size())
        return form.operands.isEmpty()
                   ? QStringLiteral("%1 不带参数").arg(QLatin1String(form.name))
                   : QStringLiteral("%1 需要参数 %2")
                         .arg(QLatin1String(form.name), form.operands.join(QLatin1Char(' ')));
    // These are the options that depend on the command. The settings, --demo, --help and --version
    // are not in the list, so they are not refused here.
    for (const QString &name : {dayName, allDaysName, subjectName, outName, againName, jsonName,
                                dryRunName, quietName, verboseName, configName}) {
        if (parser.isSet(name) && !form.options.contains(name))
            return QStringLiteral("--%1 不能用于 %2").arg(name, QLatin1String(form.name));
    }
    request.command = form.command;
    request.json = parser.isSet(jsonName);
    request.again = parser.isSet(againName);
    request.allDays = parser.isSet(allDaysName);
    request.dryRun = parser.isSet(dryRunName);
    if (parser.isSet(quietName) && parser.isSet(verboseName))
        return QStringLiteral("--quiet 和 --verbose 不能同时使用");
    request.verbosity = parser.isSet(quietName)     ? Verbosity::Quiet
                        : parser.isSet(verboseName) ? Verbosity::Verbose
                                                    : Verbosity::Normal;
    // Commands without operands (grades and sync) keep the request's default grade of -1.
    if (!operands.isEmpty()) {
        const std::optional<int> grade = gradeFromText(operands.at(0));
        if (!grade)
            return QStringLiteral("没有年级 %1，可选的年级有：%2")
                .arg(operands.at(0), gradeNames().join(QLatin1Char(' ')));
        request.grade = *grade;
    }
    // Equal flags mean that both or neither were given: true == true for both, false == false for
    // neither. Just one of them passes.
    if (form.command == CliRequest::Command::Get && parser.isSet(dayName) == request.allDays)
        return QStringLiteral("get 需要 --day DAY 或 --all-days，二者取一");
    // lessons takes its day as the second operand, get as the value of --day. With --all-days
    // there is no such value, and readDay() is skipped.
    const QString day =
        form.command == CliRequest::Command::Lessons ? operands.value(1) : parser.value(dayName);
    if (!day.isEmpty()) {
        const QString error = readDay(day, request);
        if (!error.isEmpty())
            return error;
    }
    // Has to come after the grade is read, since the keys are checked against it. Commands that do
    // not take --subject were refused above if it was given, so they pass an empty list.
    const QString subjectError = readSubjects(parser.values(subjectName), request.grade,
                                              request.subjectBoxes, request.subjectKeys);
    if (!subjectError.isEmpty())
        return subjectError;
    // An empty path would otherwise resolve to the current folder below.
    if (parser.isSet(outName) && parser.value(outName).isEmpty())
        return QStringLiteral("--out 需要一个文件夹");
    // The settings file is read during parsing, so an error in it is reported like a bad argument,
    // before a command starts.
    if (form.command == CliRequest::Command::Sync) {
        request.config =
            parser.isSet(configName) ? parser.value(configName) : defaultSyncSettingsPath();
        const SyncSettingsRead read = readSyncSettings(request.config);
        if (!read.error.isEmpty())
            return read.error;
        request.syncGrades = read.settings.grades;
        // For sync the folder is chosen in this order: --out, then the settings file, then the
        // default root. The early return keeps the default from replacing the file's folder.
        if (!parser.isSet(outName) && !read.settings.out.isEmpty()) {
            request.out = read.settings.out;
            return QString();
        }
    }
    // A relative folder is taken from the current directory: "v/../w" given in /home/u becomes
    // /home/u/w.
    request.out = parser.isSet(outName)
                      ? QDir::cleanPath(QDir::current().absoluteFilePath(parser.value(outName)))
                      : defaultRoot().root;
    return QString();
}
// The parser's refusal in the command line's words; one it has no words for
// is passed on as the parser gives it.
QString parserError(const QCommandLineParser &parser)
{
    // The parser stores names without dashes, so the length decides how they are shown: "x" as -x,
    // "foo" as --foo. The first unknown name alone is reported.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("未知选项：") +
               (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
               unknown.first();
    // Recognises Qt's own English message, which holds as long as no Qt translation is loaded. If
    // the wording differs, the general message below carries the parser's text instead.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.+)'\\.$"));
    const QRegularExpressionMatch match = missing.match(parser.errorText());
    if (match.hasMatch())
        return match.captured(1) + QStringLiteral(" 缺少值");
    return QStringLiteral("参数有误（%1）").arg(parser.errorText());
}
} // namespace

CliParse parseCli(const QStringList &arguments)
{
    CliParse result;
    QCommandLineParser parser;
    addOptions(parser);
    // parse() reports errors through its result, where process() would print and exit by itself.
    if (!parser.parse(arguments)) {
        result.error = parserError(parser);
        return result;
    }
    // Help and version are answered before the command is looked at, so they work without one. An
    // unknown option still wins over them, as parsing has failed by then.
    if (parser.isSet(helpName)) {
        result.showHelp = true;
        return result;
    }
    if (parser.isSet(versionName)) {
        result.showVersion = true;
        return result;
    }
    // Has to run before values are read: value() returns the last one given, so "--day 1 --day 2"
    // would otherwise quietly mean 2.
    for (const QString &name : singleValueOptions()) {
        if (parser.values(name).size() > 1) {
            result.error = QStringLiteral("--%1 只能给一次").arg(name);
            return result;
        }
    }
    result.error = readSettings(parser, result.request);
    if (!result.error.isEmpty())
        return result;
    // value(0) gives an empty string when there is no operand. That matches no command and selects
    // the "no command" message at the end.
    const QString command = parser.positionalArguments().value(0);
    for (const CommandForm &form : commandForms()) {
        if (command == QLatin1String(form.name)) {
            result.error = readCommand(parser, form, result.request);
            return result;
        }
    }
    result.error =
        command.isEmpty() ? QStringLiteral("没有给出命令") : QStringLiteral("没有命令 ") + command;
    return result;
}

// Needs a QCoreApplication to exist, since both the parser and the replacement below take the
// program name from its arguments.
QString cliHelp()
{
    QCommandLineParser parser;
    addOptions(parser);
    // The parser names the program as it was called (build/quorvel-cli); the
    // help, and the manual page made from it, name it as it is installed.
    QString text = parser.helpText();
    // Has to equal Qt's first help line exactly, including the positional argument registered in
    // addOptions(). If it does not, the English line is left as it is.
    const QString called = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0) +
                           QStringLiteral(" [options] command\n");
    if (text.startsWith(called))
        text.replace(0, called.size(), QStringLiteral("用法：quorvel-cli [选项] 命令 ...\n\n"));
    // The parser's own headings are English, as no translation is installed.
    text.replace(QStringLiteral("\nOptions:\n"), QStringLiteral("\n选项：\n"));
    text.replace(QStringLiteral("\nArguments:\n"), QStringLiteral("\n参数：\n"));
    return text;
}

QString cliUsage()
{
    return QStringLiteral("用法：quorvel-cli [选项] grades | days GRADE | lessons GRADE DAY | "
                          "get GRADE (--day DAY | --all-days) | sync（详见 quorvel-cli --help）");
}
