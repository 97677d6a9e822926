#include "download/rootlock.h"
#include "tests/support/hlsmedia.h"
#include "tests/support/lessonportal.h"
#include "tests/support/notificationbus.h"
#include "tests/support/testfiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace
{
struct SyncRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Content ids whose play address was asked for since `from` requests.
QStringList fetchedSince(LessonPortal &portal, int from)
{
    return portal.fetched().mid(from);
}
} // namespace

// `quorvel-cli sync` run as a timer runs it, against the scripted portal:
// each grade of its settings file kept current run after run, never a
// question, its lines on standard error and one desktop notification.
class TestSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void keepsGradesCurrent();
    void subjectsOfSeveralGrades();
    void failureRetriedNextRun();
    void settingsRefused_data();
    void settingsRefused();
    void settingsNotAFile_data();
    void settingsNotAFile();
    void lockedFolder();

private:
    // Runs sync with the settings file under this test's configuration
    // folder, or with --config when `config` is given. The event loop runs
    // meanwhile, so the notification server answers.
    SyncRun sync(const QStringList &extra = {});
    void writeSettings(const QString &text);
    QString settingsPath() const { return config_->path() + "/quorvel/sync.conf"; }
    QString root() const { return root_->path(); }

    NotificationBus bus_;
    QByteArray address_;
    std::unique_ptr<LessonPortal> portal_;
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<QTemporaryDir> config_;
};

void TestSync::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    if (!NotificationBus::available())
        QSKIP("dbus-daemon is not installed: no session bus to notify on");
    address_ = bus_.start();
    QVERIFY(!address_.isEmpty());
}

void TestSync::init()
{
    portal_ = std::make_unique<LessonPortal>();
    root_ = std::make_unique<QTemporaryDir>();
    config_ = std::make_unique<QTemporaryDir>();
    bus_.calls.clear();
}

void TestSync::cleanup()
{
    portal_.reset();
    root_.reset();
    config_.reset();
}

SyncRun TestSync::sync(const QStringList &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_PORTAL", portal_->server().hostPort());
    env.insert("QUORVEL_TIMEOUT", "2");
    env.insert("XDG_CONFIG_HOME", config_->path());
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address_));
    env.remove("QUORVEL_OUT");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess cli;
    cli.setProcessEnvironment(env);
    QSignalSpy ended(&cli, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    cli.start(QUORVEL_CLI, QStringList{"sync"} + extra);
    SyncRun run;
    if (!ended.wait(60000) || cli.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = cli.exitCode();
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

void TestSync::writeSettings(const QString &text)
{
    QVERIFY(QDir().mkpath(config_->path() + "/quorvel"));
    writeFile(settingsPath(), text.toUtf8());
}

// New lessons come, old ones are skipped, and a run that brings nothing
// stays quiet on the desktop. Each video says what its lesson is.
void TestSync::keepsGradesCurrent()
{
    const FakeLesson poem{"语文", "古诗", "11"};
    const FakeLesson lines{"数学", "（人教版）相交线", "12"};
    const FakeLesson diary{"语文", "日记", "21"};
    portal_->serve({{"2020-03-02", {poem, lines, {"音乐", "欣赏", "13"}}}});
    writeSettings("# 七年级的全部课程\nout = " + root() + "\n\ngrade = 七年级\n");

    const SyncRun first = sync();
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.out, QString()); // a timer's log is standard error
    QCOMPARE(portal_->fetched(), QStringList({"11", "12"}));
    QVERIFY2(first.err.contains("下载结束：完成2课，跳过0课，失败0课"), qPrintable(first.err));
    QCOMPARE(bus_.calls.size(), 1);
    QCOMPARE(bus_.calls.at(0).app, "Quorvel");
    QCOMPARE(bus_.calls.at(0).summary, "Quorvel：有新课程");
    QCOMPARE(bus_.calls.at(0).body, "新下载2课，存于" + root());

    const QString video =
        root() + "/七年级/" + LessonPortal::label("2020-03-02", "七年级", lines) + ".mp4";
    QCOMPARE(probe(video, "format_tags=title,artist,date,album,comment,track"),
             QString("数学 （人教版）相交线,王老师,七年级 数学 人教版,2020-03-02,"
                     "内容ID：12；门户：%1,2/2")
                 .arg(portal_->server().hostPort()));

    // A day later the portal lists a new day.
    portal_->serve({{"2020-03-02", {poem, lines}}, {"2020-03-03", {diary}}});
    const int asked = portal_->fetched().size();
    const SyncRun second = sync();
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(fetchedSince(*portal_, asked), QStringList({"21"}));
    QCOMPARE(second.err.count("跳过：已在下载记录中"), 2);
    QVERIFY2(second.err.contains("下载结束：完成1课，跳过2课，失败0课"), qPrintable(second.err));
    QCOMPARE(bus_.calls.size(), 2);
    QCOMPARE(bus_.calls.at(1).body, "新下载1课，存于" + root());

    const SyncRun third = sync();
    QCOMPARE(third.exitCode, 0);
    QCOMPARE(portal_->fetched().size(), asked + 1);
    QCOMPARE(bus_.calls.size(), 2);
    QCOMPARE(LessonPortal::recordLines(root()).size(), 3);
}

// Each grade with its own subjects, each into its own folder, in the order
// the settings give them; --config names another settings file.
void TestSync::subjectsOfSeveralGrades()
{
    portal_->serve({{"2020-03-02",
                     {{"语文", "古诗", "11"},
                      {"数学", "（人教版）相交线", "12"},
                      {"数学", "（北师大版）平行线", "13"}}}});
    const QString other = config_->path() + "/other.conf";
    writeFile(other,
              ("out = " + root() + "\ngrade = 七年级 数学人教\ngrade = 高一 语文\n").toUtf8());
    const SyncRun run = sync({"--config", other});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(portal_->fetched(), QStringList({"12", "11"}));
    QCOMPARE(folderEntries(root() + "/七年级").size(), 1);
    QCOMPARE(folderEntries(root() + "/十年级").size(), 1);
}

// A lesson that fails is said, logged and notified; the run exits 1, and the
// next run fetches it and skips the rest.
void TestSync::failureRetriedNextRun()
{
    const FakeLesson good{"语文", "古诗", "31"};
    const FakeLesson bad{"语文", "日记", "32"};
    portal_->serve({{"2020-03-02", {good, bad}}});
    TestPortal::Answer missing;
    missing.status = 404;
    portal_->server().setAnswers(
        "/m/32/v.mp4.m3u8",
        {missing, TestPortal::ok("#EXTM3U\n#EXTINF:1,\nseg/s0.ts\n#EXTINF:1,\nseg/s1.ts\n"
                                 "#EXT-X-ENDLIST\n",
                                 "application/vnd.apple.mpegurl")});
    writeSettings("out = " + root() + "\ngrade = 七年级\n");

    const SyncRun first = sync();
    QCOMPARE(first.exitCode, 1);
    const QString badLabel = LessonPortal::label("2020-03-02", "七年级", bad);
    QVERIFY2(first.err.contains("quorvel-cli: 失败：" + badLabel), qPrintable(first.err));
    QCOMPARE(LessonPortal::recordLines(root()),
             QStringList{LessonPortal::label("2020-03-02", "七年级", good)});
    QCOMPARE(bus_.calls.size(), 1);
    QCOMPARE(bus_.calls.at(0).summary, "Quorvel：课程同步有失败");
    QCOMPARE(bus_.calls.at(0).body, "新下载1课，存于" + root() + "\n1课下载失败，下次运行时再试");

    const int asked = portal_->fetched().size();
    const SyncRun second = sync();
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(fetchedSince(*portal_, asked), QStringList({"32"}));
    QCOMPARE(LessonPortal::recordLines(root()).size(), 2);
    QCOMPARE(bus_.calls.size(), 2);
    QCOMPARE(bus_.calls.at(1).summary, "Quorvel：有新课程");
}

void TestSync::settingsRefused_data()
{
    QTest::addColumn<QString>("settings"); // the file's text; none is written when null
    QTest::addColumn<QString>("said");     // after the file's path

    QTest::newRow("no settings file") << QString() << "：没有这个设置文件";
    QTest::newRow("no grade") << "out = /tmp\n# grade = 七年级\n"
                              << " 中没有年级（如 grade = 七年级）";
    QTest::newRow("unknown setting") << "\ngrade = 七年级\nspeed = 1\n"
                                     << " 第3行：没有设置项 speed（可用的有 out、grade）";
    QTest::newRow("no name = value") << "七年级\n"
                                     << " 第1行：不是“名称 = 值”：七年级";
    QTest::newRow("unknown grade") << "grade = 十二年级\n"
                                   << " 第1行：没有年级 十二年级，可选的年级有：";
    QTest::newRow("subject the grade does not offer")
        << "grade = 九年级 道德与法治\n"
        << " 第1行：九年级没有科目 道德与法治，可选的科目有：语文 化学 数学 数学人教 英语(外语) "
           "英语人教 物理 物理沪粤";
    QTest::newRow("no subject at all")
        << "grade = 一年级 体育\n"
        << " 第1行：一年级没有科目 体育，可选的科目有：语文 道德(道法/思政) 数学 数学人教 "
           "数学北师大 科学 科学教科 科学湘教 科学粤教";
    QTest::newRow("a grade twice") << "grade = 七年级\ngrade = 七年级 语文\n"
                                   << " 第2行：年级 七年级 写了两次";
    QTest::newRow("relative folder") << "out = lessons\ngrade = 七年级\n"
                                     << " 第1行：out 需要绝对路径（或以 ~/ 开头）：lessons";
    QTest::newRow("folder twice") << "out = /a\nout = /b\ngrade = 七年级\n"
                                  << " 第2行：out 只能给一次";
}

// A settings file that cannot be taken is refused as bad arguments, naming
// the file and its line; nothing is requested and nothing written.
void TestSync::settingsRefused()
{
    QFETCH(QString, settings);
    QFETCH(QString, said);
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "11"}}}});
    if (!settings.isNull())
        writeSettings(settings);
    const SyncRun run = sync({"--out", root()});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("quorvel-cli: " + settingsPath() + said), qPrintable(run.err));
    QVERIFY(portal_->server().requests().isEmpty());
    QVERIFY(QDir(root()).isEmpty());
    QVERIFY(bus_.calls.isEmpty());
}

using MakeSettings = std::function<void(const QString &path)>;
Q_DECLARE_METATYPE(MakeSettings)

void TestSync::settingsNotAFile_data()
{
    QTest::addColumn<MakeSettings>("make"); // puts something at the settings file's path
    QTest::addColumn<QString>("said");      // after the file's path

    QTest::newRow("a pipe that nobody writes to") << MakeSettings([](const QString &path) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }) << "：不是普通文件";
    QTest::newRow("a folder") << MakeSettings([](const QString &path) {
        QVERIFY(QDir().mkpath(path));
    }) << "：不是普通文件";
    QTest::newRow("a device that never ends") << MakeSettings([](const QString &path) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    }) << "：不是普通文件";
    QTest::newRow("comments past what a settings file holds")
        << MakeSettings([](const QString &path) {
               QFile file(path);
               QVERIFY(file.open(QIODevice::WriteOnly));
               const QByteArray comment = "# " + QByteArray(1021, 'x') + "\n";
               for (int k = 0; k < 64; ++k)
                   file.write(comment);
               file.write("grade = 七年级\n");
           })
        << "：超过64 KiB，不像设置文件";
}

// What is not a small regular file is refused before it is read: a pipe
// would wait for ever, a device or a huge file fill the memory.
void TestSync::settingsNotAFile()
{
    QFETCH(MakeSettings, make);
    QFETCH(QString, said);
    QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).path()));
    make(settingsPath());
    const SyncRun run = sync({"--out", root()});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("quorvel-cli: " + settingsPath() + said), qPrintable(run.err));
    QVERIFY(portal_->server().requests().isEmpty());
}

// Run twice at once, or beside the window: the second finds the folder
// taken, says so and fetches nothing.
void TestSync::lockedFolder()
{
    portal_->serve({{"2020-03-02", {{"语文", "古诗", "11"}}}});
    writeSettings("out = " + root() + "\ngrade = 七年级\n");
    RootLock other(root());
    QVERIFY(other.acquire().ok());
    const SyncRun run = sync();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith("quorvel-cli: 另一个下载程序"), qPrintable(run.err));
    QVERIFY(portal_->server().requests().isEmpty());
    QVERIFY(bus_.calls.isEmpty());
}

QTEST_MAIN(TestSync)
#include "tst_sync.moc"
