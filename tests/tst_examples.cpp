#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// An example command as a document shows it, and where.
struct Example {
    QString where;
    QString line;
};

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The command lines of the README's code blocks that run quorvel-cli (a
// shell prompt "$ " before them taken off).
QList<Example> readmeExamples()
{
    QList<Example> examples;
    const QStringList lines = readText(QStringLiteral(SOURCE_DIR "/README.md")).split('\n');
    static const QRegularExpression command(
        QStringLiteral("^ {4,}(?:\\$ )?((?:build/)?quorvel-cli .*)$"));
    for (int k = 0; k < lines.size(); ++k) {
        const QRegularExpressionMatch match = command.match(lines.at(k));
        if (match.hasMatch())
            examples.append({QStringLiteral("README.md:%1").arg(k + 1), match.captured(1)});
    }
    return examples;
}

// The command lines of a manual page's EXAMPLES section, between .nf and .fi.
QList<Example> manualExamples(const QString &include)
{
    QList<Example> examples;
    const QStringList lines =
        readText(QStringLiteral(SOURCE_DIR "/packaging/") + include).split('\n');
    bool inExamples = false;
    bool verbatim = false;
    for (int k = 0; k < lines.size(); ++k) {
        const QString &line = lines.at(k);
        if (line.startsWith('['))
            inExamples = line == QLatin1String("[EXAMPLES]");
        else if (line == QLatin1String(".nf"))
            verbatim = true;
        else if (line == QLatin1String(".fi"))
            verbatim = false;
        else if (inExamples && verbatim)
            examples.append({QStringLiteral("%1:%2").arg(include).arg(k + 1),
                             QString(line).replace(QStringLiteral("\\-"), QStringLiteral("-"))});
    }
    return examples;
}
} // namespace

// Every command line example of the README and of the manual pages runs as
// shown against the sample portal: none reaches the real portal, and none
// has drifted from what the program takes.
class TestExamples : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void found();
    void commandLine_data();
    void commandLine();

private:
    QTemporaryDir home_;
};

void TestExamples::initTestCase()
{
    QVERIFY(home_.isValid());
}

// The documents still hold examples where they are looked for.
void TestExamples::found()
{
    QVERIFY(readmeExamples().size() >= 8);
    QVERIFY(manualExamples(QStringLiteral("quorvel-cli.h2m")).size() >= 5);
    const QList<Example> window = manualExamples(QStringLiteral("quorvel.h2m"));
    QVERIFY(!window.isEmpty());
    // The window's examples are not run (a window stays open); they use the
    // sample portal all the same.
    for (const Example &example : window)
        QVERIFY2(example.line.startsWith(QLatin1String("quorvel --demo")),
                 qPrintable(example.where + ": " + example.line));
}

void TestExamples::commandLine_data()
{
    QTest::addColumn<QString>("line");
    for (const Example &example :
         readmeExamples() + manualExamples(QStringLiteral("quorvel-cli.h2m")))
        QTest::newRow(qPrintable(example.where)) << example.line;
}

// Run in document order in one folder, as a reader would: the program, the
// download folder and the example settings file stand where the build and
// this test have them.
void TestExamples::commandLine()
{
    QFETCH(QString, line);
    QVERIFY2(line.contains(QLatin1String(" --demo ")), "an example without --demo");
    QVERIFY2(!line.contains('~') && !line.contains('\'') && !line.contains('"'), "a shell word");
    QStringList words = line.split(' ', Qt::SkipEmptyParts);
    QVERIFY(words.first().endsWith(QLatin1String("quorvel-cli")));
    words.removeFirst();
    for (QString &word : words) {
        if (word == QLatin1String("/tmp/lessons"))
            word = home_.path() + QStringLiteral("/lessons");
        else if (word == QLatin1String("/usr/share/doc/quorvel/examples/sync.conf"))
            word = QStringLiteral(SOURCE_DIR "/packaging/sync.conf");
        QVERIFY2(!word.startsWith('/') || word.startsWith(home_.path()) ||
                     word.startsWith(QLatin1String(SOURCE_DIR)),
                 qPrintable("a path outside the test's folder: " + word));
    }
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"QUORVEL_PORTAL", "QUORVEL_OUT", "QUORVEL_CONTAINER", "QUORVEL_LIMIT_RATE",
          "QUORVEL_CONNECTIONS", "QUORVEL_TIMEOUT", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/.config"));
    // No session bus: a sync's notification goes nowhere, not to the desktop
    // of whoever runs the tests.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(QUORVEL_CLI), words);
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
}

QTEST_MAIN(TestExamples)
#include "tst_examples.moc"
