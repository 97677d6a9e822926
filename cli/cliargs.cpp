#include "cli/cliargs.h"

#include "catalogue/grades.h"
#include "catalogue/subjectchoice.h"
#include "catalogue/subjectnames.h"
#include "catalogue/weekday.h"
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
    const char *value;
    const char *environment;
    QString description;
};

const QList<SettingOption> &settingOptions()
{
    static const QList<SettingOption> options = {
        {"portal", "HOST[:PORT]", "QUORVEL_PORTAL",
         QStringLiteral("Host of the lesson portal (default %1).")
             .arg(QLatin1String(Settings::defaultPortalHost))},
        {"timeout", "SECONDS", "QUORVEL_TIMEOUT",
         QStringLiteral("Inactivity time-out of every request (default %1 seconds).")
             .arg(Settings::defaultTimeoutSeconds)},
        {"connections", "N", "QUORVEL_CONNECTIONS",
         QStringLiteral(
             "Segments of a lesson fetched at once, 1 to %1 (default %2), each on "
             "a connection of its own; from a server that speaks HTTP/2, up to %3 "
             "at once as streams of one connection, whatever N is (but for --limit-rate).")
             .arg(Settings::maxConnections)
             .arg(Settings::defaultConnections)
             .arg(Settings::maxStreams)},
        {"container", "mp4|ts", "QUORVEL_CONTAINER",
         QStringLiteral("What a video file holds: MP4, or the segments joined as MPEG-TS "
                        "(default mp4).")},
        {"limit-rate", "RATE", "QUORVEL_LIMIT_RATE",
         QStringLiteral("Bytes per second over all transfers together, with K or M for 1024 "
                        "or 1048576 (default 0: no limit).")},
    };
    return options;
}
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

// Each command: its name, its operands and the options it takes besides the
// settings.
struct CommandForm {
    CliRequest::Command command;
    const char *name;
    QStringList operands;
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
    };
    return forms;
}

// The options that take one value: which of two was meant cannot be told.
QStringList singleValueOptions()
{
    QStringList names = {dayName, outName};
    for (const SettingOption &setting : settingOptions())
        names << QLatin1String(setting.name);
    return names;
}

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Lists the lesson portal's grades, teaching days and lessons, and downloads lessons\n"
        "the way the quorvel window does.\n\n"
        "Commands:\n"
        "  grades                      the grades with their ids\n"
        "  days GRADE                  the grade's teaching days\n"
        "  lessons GRADE DAY           the day's lessons and whether the record holds them\n"
        "  get GRADE (--day DAY | --all-days)\n"
        "                              download lessons\n\n"
        "GRADE is a grade name (七年级, 十年级 or 高一) or its id; DAY a date (2020-03-02,\n"
        "2020-3-2) or a position in the day list; KEY a subject as a box, a title or the\n"
        "lessons command shows it (数学, 数学人教, 英语外研版, 道法/思政, 道德与法治).\n"
        "QUORVEL_OUT sets the default download folder. SSL_CERT_FILE names a PEM file of\n"
        "the certificates https trusts, used instead of the system's (as curl and OpenSSL).\n"
        "Exit codes: 0 done, 1 a lesson or a portal request failed, 2 bad arguments,\n"
        "130 interrupted (143 on SIGTERM)."));
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("grades, days, lessons or get"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("version"), QStringLiteral("Displays version information.")});
    parser.addOptions({
        {dayName, QStringLiteral("get: the teaching day to download."), QStringLiteral("DAY")},
        {allDaysName, QStringLiteral("get: every teaching day of the grade.")},
        {subjectName,
         QStringLiteral("lessons, get: only this subject (repeatable); all without it."),
         QStringLiteral("KEY")},
        // The default is named, not shown: the manual page is made from this text.
        {outName,
         QStringLiteral("lessons, get: the download folder (default: QUORVEL_OUT, or else the "
                        "user's download folder, as in the window)."),
         QStringLiteral("DIR")},
        {againName, QStringLiteral("get: fetch lessons the record holds again, not skip them.")},
        {demoName, QStringLiteral("Start the sample portal on 127.0.0.1 and use it.")},
        {jsonName, QStringLiteral("grades, days, lessons: a JSON array instead of lines; get: one "
                                  "JSON object per line for each lesson and the summary.")},
        {dryRunName, QStringLiteral("get: list what would be fetched and skipped, and where each "
                                    "video would go; only the portal's lists are requested.")},
        {{QStringLiteral("q"), quietName}, QStringLiteral("get: errors and the summary only.")},
        {{QStringLiteral("v"), verboseName},
         QStringLiteral("get: also every step of each lesson and each retry.")},
    });
    for (const SettingOption &setting : settingOptions())
        parser.addOption({QLatin1String(setting.name),
                          setting.description + QStringLiteral(" Env ") +
                              QLatin1String(setting.environment) + QLatin1Char('.'),
                          QLatin1String(setting.value)});
}

// The settings come from the same reader as the window's, given only the
// setting options that were on the command line.
QString readSettings(const QCommandLineParser &parser, CliRequest &request)
{
    QStringList arguments = {QStringLiteral("quorvel-cli")};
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

// A subject is taken as the user sees it, in a box, a title or a listing;
// which lessons it picks is left to the day's lessons.
QString readSubjects(const QStringList &texts, CliRequest &request)
{
    for (const QString &text : texts) {
        const std::optional<QString> key = subjectKeyOfText(text);
        if (!key)
            return QStringLiteral("没有科目 %1，可选的科目有：%2")
                .arg(text, subjectTexts().join(QLatin1Char(' ')));
        const QString box = boxOfKey(*key);
        if (box.isEmpty())
            request.subjectKeys << *key;
        else if (!request.subjectBoxes.contains(box))
            request.subjectBoxes << box;
    }
    return QString();
}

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
    const QStringList operands = parser.positionalArguments().mid(1);
    if (operands.size() != form.operands.size())
        return form.operands.isEmpty()
                   ? QStringLiteral("%1 不带参数").arg(QLatin1String(form.name))
                   : QStringLiteral("%1 需要参数 %2")
                         .arg(QLatin1String(form.name), form.operands.join(QLatin1Char(' ')));
    for (const QString &name : {dayName, allDaysName, subjectName, outName, againName, jsonName,
                                dryRunName, quietName, verboseName}) {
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
    if (!operands.isEmpty()) {
        const std::optional<int> grade = gradeFromText(operands.at(0));
        if (!grade)
            return QStringLiteral("没有年级 %1，可选的年级有：%2")
                .arg(operands.at(0), gradeNames().join(QLatin1Char(' ')));
        request.grade = *grade;
    }
    if (form.command == CliRequest::Command::Get && parser.isSet(dayName) == request.allDays)
        return QStringLiteral("get 需要 --day DAY 或 --all-days，二者取一");
    const QString day =
        form.command == CliRequest::Command::Lessons ? operands.value(1) : parser.value(dayName);
    if (!day.isEmpty()) {
        const QString error = readDay(day, request);
        if (!error.isEmpty())
            return error;
    }
    const QString subjectError = readSubjects(parser.values(subjectName), request);
    if (!subjectError.isEmpty())
        return subjectError;
    if (parser.isSet(outName) && parser.value(outName).isEmpty())
        return QStringLiteral("--out 需要一个文件夹");
    request.out = parser.isSet(outName)
                      ? QDir::cleanPath(QDir::current().absoluteFilePath(parser.value(outName)))
                      : defaultRoot().root;
    return QString();
}
// The parser's refusal in the command line's words; one it has no words for
// is passed on as the parser gives it.
QString parserError(const QCommandLineParser &parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("未知选项：") +
               (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
               unknown.first();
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
    if (!parser.parse(arguments)) {
        result.error = parserError(parser);
        return result;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        result.showHelp = true;
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.showVersion = true;
        return result;
    }
    for (const QString &name : singleValueOptions()) {
        if (parser.values(name).size() > 1) {
            result.error = QStringLiteral("--%1 只能给一次").arg(name);
            return result;
        }
    }
    result.error = readSettings(parser, result.request);
    if (!result.error.isEmpty())
        return result;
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

QString cliHelp()
{
    QCommandLineParser parser;
    addOptions(parser);
    // The parser names the program as it was called (build/quorvel-cli); the
    // help, and the manual page made from it, name it as it is installed.
    QString text = parser.helpText();
    const QString called =
        QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0) + QLatin1Char(' ');
    if (text.startsWith(called))
        text.replace(0, called.size(), QStringLiteral("Usage: quorvel-cli "));
    return text;
}

QString cliUsage()
{
    return QStringLiteral("用法：quorvel-cli [选项] grades | days GRADE | lessons GRADE DAY | "
                          "get GRADE (--day DAY | --all-days)（详见 quorvel-cli --help）");
}
