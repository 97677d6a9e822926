#include "cli/cliargs.h"

#include "catalogue/gradeoffers.h"
#include "catalogue/grades.h"
#include "catalogue/subjectchoice.h"
#include "catalogue/weekday.h"
#include "support/downloadroot.h"

#include <QCommandLineParser>
#include <QDir>
#include <QProcessEnvironment>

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
         QStringLiteral("Segments of a lesson fetched at once, 1 to %1 (default %2).")
             .arg(Settings::maxConnections)
             .arg(Settings::defaultConnections)},
        {"container", "mp4|ts", "QUORVEL_CONTAINER",
         QStringLiteral("What a video file holds: MP4, or the segments joined as MPEG-TS "
                        "(default mp4).")},
    };
    return options;
}
const QString dayName = QStringLiteral("day");
const QString allDaysName = QStringLiteral("all-days");
const QString subjectName = QStringLiteral("subject");
const QString outName = QStringLiteral("out");
const QString againName = QStringLiteral("again");
const QString jsonName = QStringLiteral("json");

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
        {CliRequest::Command::Grades, "grades", {}, {jsonName}},
        {CliRequest::Command::Days, "days", {QStringLiteral("GRADE")}, {jsonName}},
        {CliRequest::Command::Lessons,
         "lessons",
         {QStringLiteral("GRADE"), QStringLiteral("DAY")},
         {subjectName, outName, jsonName}},
        {CliRequest::Command::Get,
         "get",
         {QStringLiteral("GRADE")},
         {dayName, allDaysName, subjectName, outName, againName}},
    };
    return forms;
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
        "2020-3-2) or a position in the day list; KEY a subject key (数学, 数学人教, 英语外研).\n"
        "Exit codes: 0 done, 1 a lesson or a portal request failed, 2 bad arguments,\n"
        "130 interrupted (143 on SIGTERM)."));
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("grades, days, lessons or get"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {dayName, QStringLiteral("get: the teaching day to download."), QStringLiteral("DAY")},
        {allDaysName, QStringLiteral("get: every teaching day of the grade.")},
        {subjectName,
         QStringLiteral("lessons, get: only this subject (repeatable); all without it."),
         QStringLiteral("KEY")},
        {outName,
         QStringLiteral("lessons, get: the download folder (default: ") + defaultRoot().root +
             QStringLiteral(")."),
         QStringLiteral("DIR")},
        {againName, QStringLiteral("get: fetch lessons the record holds again, not skip them.")},
        {jsonName, QStringLiteral("grades, days, lessons: a JSON array instead of lines.")},
    });
    for (const SettingOption &setting : settingOptions())
        parser.addOption({QLatin1String(setting.name),
                          setting.description + QStringLiteral(" Env ") +
                              QLatin1String(setting.environment) + QLatin1Char('.'),
                          QLatin1String(setting.value)});
}

// The settings come from the same reader as the window's, given only the
// setting options that were on the command line.
QString readSettings(const QCommandLineParser &parser, Settings &settings)
{
    QStringList arguments = {QStringLiteral("quorvel-cli")};
    for (const SettingOption &setting : settingOptions()) {
        const QString name = QLatin1String(setting.name);
        if (parser.isSet(name))
            arguments << QStringLiteral("--") + name << parser.value(name);
    }
    const SettingsParse parsed = parseSettings(arguments, QProcessEnvironment::systemEnvironment());
    settings = parsed.settings;
    return parsed.error;
}

QString offeredKeys(int grade)
{
    QStringList keys;
    for (const QString &box : offeredBoxes(grade))
        keys << keyOfBox(box);
    return keys.join(QLatin1Char(' '));
}

QString readSubjects(const QStringList &keys, CliRequest &request)
{
    const QStringList offered = offeredBoxes(request.grade);
    for (const QString &key : keys) {
        const QString box = boxOfKey(key);
        if (!offered.contains(box))
            return QStringLiteral("%1 offers no subject %2; it offers: %3")
                .arg(QString::fromUtf8(gradeTable[request.grade].name), key,
                     offeredKeys(request.grade));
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
        return QStringLiteral("not a date (2020-03-02) or a position in the day list: ") + text;
    request.dayDate = *date;
    return QString();
}

// The rest of the checks, once the command is known.
QString readCommand(const QCommandLineParser &parser, const CommandForm &form, CliRequest &request)
{
    const QStringList operands = parser.positionalArguments().mid(1);
    if (operands.size() != form.operands.size())
        return QStringLiteral("%1 takes %2")
            .arg(QLatin1String(form.name), form.operands.isEmpty()
                                               ? QStringLiteral("no operand")
                                               : form.operands.join(QLatin1Char(' ')));
    for (const QString &name : {dayName, allDaysName, subjectName, outName, againName, jsonName}) {
        if (parser.isSet(name) && !form.options.contains(name))
            return QStringLiteral("--%1 does not go with %2").arg(name, QLatin1String(form.name));
    }
    request.command = form.command;
    request.json = parser.isSet(jsonName);
    request.again = parser.isSet(againName);
    request.allDays = parser.isSet(allDaysName);
    if (!operands.isEmpty()) {
        const std::optional<int> grade = gradeFromText(operands.at(0));
        if (!grade)
            return QStringLiteral("no grade %1; the grades are: %2")
                .arg(operands.at(0), gradeNames().join(QLatin1Char(' ')));
        request.grade = *grade;
    }
    if (form.command == CliRequest::Command::Get && parser.isSet(dayName) == request.allDays)
        return QStringLiteral("get takes either --day DAY or --all-days");
    const QString day =
        form.command == CliRequest::Command::Lessons ? operands.value(1) : parser.value(dayName);
    if (!day.isEmpty()) {
        const QString error = readDay(day, request);
        if (!error.isEmpty())
            return error;
    }
    if (request.grade >= 0) {
        const QString error = readSubjects(parser.values(subjectName), request);
        if (!error.isEmpty())
            return error;
    }
    if (parser.isSet(outName) && parser.value(outName).isEmpty())
        return QStringLiteral("--out needs a folder");
    request.out =
        parser.isSet(outName) ? QDir::cleanPath(parser.value(outName)) : defaultRoot().root;
    return QString();
}
} // namespace

CliParse parseCli(const QStringList &arguments)
{
    CliParse result;
    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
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
    result.error = readSettings(parser, result.request.settings);
    if (!result.error.isEmpty())
        return result;
    const QString command = parser.positionalArguments().value(0);
    for (const CommandForm &form : commandForms()) {
        if (command == QLatin1String(form.name)) {
            result.error = readCommand(parser, form, result.request);
            return result;
        }
    }
    result.error = command.isEmpty() ? QStringLiteral("no command given")
                                     : QStringLiteral("no command ") + command;
    return result;
}

QString cliHelp()
{
    QCommandLineParser parser;
    addOptions(parser);
    return parser.helpText();
}

QString cliUsage()
{
    return QStringLiteral("usage: quorvel-cli [options] grades | days GRADE | lessons GRADE DAY | "
                          "get GRADE (--day DAY | --all-days)");
}
