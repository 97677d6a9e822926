#include "app/mywindow.h"
#include "download/cachefiles.h"
#include "download/records.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"

#include <QApplication>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

// The download record, the failure logs and the folders under the root.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void missingRecordIsCreatedEmpty();
    void recordedIds_data();
    void recordedIds();
    void appendWritesLinesAndConsole();
    void appendToUnwritablePathReports();
    void appendKeepsOneLine();
    void appendRolledBackOnShortWrite();
    void makeFolder();
    void makeFolderBelowAFile();
    void removeCacheFilesRemovesOnlyThose();
    void windowOperationsUseTheRoot();
};

void TestRecords::missingRecordIsCreatedEmpty()
{
    QTemporaryDir root;
    QVERIFY(!isRecorded(root.path(), QStringLiteral("1234")));
    QVERIFY(QFileInfo(root.path() + QStringLiteral("/ydown.txt")).isFile());
    QCOMPARE(readAll(root.path() + QStringLiteral("/ydown.txt")), QByteArray());
    QVERIFY(!isRecorded(root.path(), QStringLiteral("1234")));

    // A root that cannot hold the record answers "not downloaded" and goes on.
    QVERIFY(!isRecorded(root.path() + QStringLiteral("/missing/deeper"), QStringLiteral("1")));
}

void TestRecords::recordedIds_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("contentId");
    QTest::addColumn<bool>("found");
    const QByteArray two = "2020-03-02-七年级-数学-因式分解-张老师C0001\n"
                           "2020-03-03-七年级-语文/阅读-理解-李老师C0002\n";
    QTest::newRow("recorded") << two << QStringLiteral("C0001") << true;
    QTest::newRow("label with slash") << two << QStringLiteral("C0002") << true;
    QTest::newRow("inside a longer id") << two << QStringLiteral("000") << false;
    QTest::newRow("start of an id") << two << QStringLiteral("C000") << false;
    QTest::newRow("inside a date") << two << QStringLiteral("2020") << false;
    QTest::newRow("not recorded") << two << QStringLiteral("C0003") << false;
    QTest::newRow("case differs") << two << QStringLiteral("c0001") << false;
    QTest::newRow("crlf line ends")
        << QByteArray("a-b-cX1\r\na-b-cX2\r\n") << QStringLiteral("X1") << true;
    QTest::newRow("last line without end")
        << QByteArray("a-X1\na-X2") << QStringLiteral("X2") << true;
    QTest::newRow("empty record") << QByteArray() << QStringLiteral("X1") << false;
    QTest::newRow("empty id") << two << QString() << false;
}

void TestRecords::recordedIds()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, contentId);
    QFETCH(bool, found);
    QTemporaryDir root;
    writeFile(root.path() + QStringLiteral("/ydown.txt"), record);
    QCOMPARE(isRecorded(root.path(), contentId), found);
    QCOMPARE(readAll(root.path() + QStringLiteral("/ydown.txt")), record);
}

void TestRecords::appendWritesLinesAndConsole()
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/ydown.txt");
    const QString label = QStringLiteral("2020-03-02-七年级-语文/阅读\\x-李老师C0002");
    ConsoleCapture console;
    QVERIFY(appendRecordLine(path, label));
    QVERIFY(appendRecordLine(path, label));
    QCOMPARE(console.lines, QStringList({QStringLiteral("开始写入下载记录："), label,
                                         QStringLiteral("开始写入下载记录："), label}));
    const QByteArray line = label.toUtf8() + '\n';
    QCOMPARE(readAll(path), line + line); // no byte-order mark, appended, label unchanged
    QVERIFY(isRecorded(root.path(), QStringLiteral("C0002")));
}

void TestRecords::appendToUnwritablePathReports()
{
    QTemporaryDir root;
    ConsoleCapture console;
    const QString path = root.path() + QStringLiteral("/no/such/log.txt");
    QVERIFY(!appendRecordLine(path, QStringLiteral("X：下载失败")));
    QCOMPARE(console.lines.size(), 3);
    // The system's reason, not Qt's "Unknown error".
    QCOMPARE(console.lines.at(2), QStringLiteral("无法写入文件：") + path + QStringLiteral("：") +
                                      QString::fromLocal8Bit(std::strerror(ENOENT)));
}

// A label with a line break, NUL or another control character is still one
// line: a line break followed by another lesson's id would record that lesson.
void TestRecords::appendKeepsOneLine()
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/ydown.txt");
    const QString label = QStringLiteral("2020-03-02-七年级-数学 V0000002\nx\r\u2028y") + QChar(0) +
                          QStringLiteral("\x1b[2J-张老师C0001");
    const QString visible = QStringLiteral("2020-03-02-七年级-数学 V0000002xy[2J-张老师C0001");
    ConsoleCapture console;
    QVERIFY(appendRecordLine(path, label));
    QCOMPARE(console.lines, QStringList({QStringLiteral("开始写入下载记录："), visible}));
    QCOMPARE(readAll(path), visible.toUtf8() + '\n');
    QVERIFY(!isRecorded(root.path(), QStringLiteral("V0000002")));
    QVERIFY(isRecorded(root.path(), QStringLiteral("C0001")));
}

// A disk that fills up in the middle of a line: the part written is taken
// back, so the next line does not start glued to it. The file size limit
// makes the short write real.
void TestRecords::appendRolledBackOnShortWrite()
{
#ifdef Q_OS_UNIX
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/ydown.txt");
    const QByteArray before = "2020-03-02-七年级-数学-x-张老师C0001\n";
    writeFile(path, before);
    const QString next = QStringLiteral("2020-03-03-七年级-语文-y-李老师C0002");

    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit = {}, saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = rlim_t(before.size() + 10);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ConsoleCapture console;
    const bool written = appendRecordLine(path, next);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    QVERIFY(!written);
    QCOMPARE(readAll(path), before);
    QCOMPARE(console.lines.size(), 3);
    QCOMPARE(console.lines.at(2), QStringLiteral("无法写入文件：") + path + QStringLiteral("：") +
                                      QString::fromLocal8Bit(std::strerror(EFBIG)));
    QVERIFY(appendRecordLine(path, next));
    QCOMPARE(readAll(path), before + next.toUtf8() + '\n');
#else
    QSKIP("needs a file size limit");
#endif
}

void TestRecords::makeFolder()
{
    QTemporaryDir parent;
    const QString root = parent.path() + QStringLiteral("/new root");
    const QString grade = ::makeFolder(root, QStringLiteral("七年级"));
    QCOMPARE(grade, root + QStringLiteral("/七年级"));
    QVERIFY(QFileInfo(grade).isDir());
    writeFile(grade + QStringLiteral("/kept.mp4"), "video");
    QCOMPARE(::makeFolder(root, QStringLiteral("七年级")), grade);
    QCOMPARE(readAll(grade + QStringLiteral("/kept.mp4")), QByteArray("video"));
}

void TestRecords::makeFolderBelowAFile()
{
    QTemporaryDir parent;
    const QString file = parent.path() + QStringLiteral("/plain");
    writeFile(file, "x");
    QCOMPARE(::makeFolder(file, QStringLiteral("cache")), QString());
    QCOMPARE(::makeFolder(parent.path(), QStringLiteral("plain")), QString());
}

// Only the named entries go; a folder of that name, other files and what a
// link points to stay.
void TestRecords::removeCacheFilesRemovesOnlyThose()
{
    QTemporaryDir root;
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("precious"));
    writeFile(precious, "keep");
    writeFile(root.filePath(QStringLiteral("ydown.txt")), "record");
    const QString cache = cacheFolder(root.path());
    QCOMPARE(cache, root.path() + QStringLiteral("/cache"));
    writeFile(cache + QStringLiteral("/a.ts"), "ts");
    writeFile(cache + QStringLiteral("/mine.txt"), "user");
    QVERIFY(QDir(cache).mkpath(QStringLiteral("b.ts/inner")));
    QVERIFY(QFile::link(precious, cache + QStringLiteral("/c.ts")));
    QVERIFY(QFile::link(outside.path(), cache + QStringLiteral("/d.ts")));
    removeCacheFiles(
        cache, strings({"a.ts", "b.ts", "c.ts", "d.ts", "gone.ts", "..", ".", "../ydown.txt", ""}));
    QCOMPARE(
        QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
        strings({"b.ts", "mine.txt"}));
    QCOMPARE(readAll(precious), QByteArray("keep"));
    QCOMPARE(readAll(root.filePath(QStringLiteral("ydown.txt"))), QByteArray("record"));
    QVERIFY(QFileInfo(cache + QStringLiteral("/b.ts/inner")).isDir());
}

void TestRecords::windowOperationsUseTheRoot()
{
    QTemporaryDir root;
    MyWindow window;
    window.download_path = root.path();
    QVERIFY(!window.is_id(QStringLiteral("C9")));
    QVERIFY(QFileInfo::exists(root.path() + QStringLiteral("/ydown.txt")));
    ConsoleCapture console;
    window.create_write_txt(root.path() + QStringLiteral("/ydown.txt"), QStringLiteral("a-b-C9"));
    QVERIFY(window.is_id(QStringLiteral("C9")));
    QCOMPARE(window.create_dir(QStringLiteral("cache")), root.path() + QStringLiteral("/cache"));
    QVERIFY(QFileInfo(root.path() + QStringLiteral("/cache")).isDir());

    // A newly chosen root takes effect with the next operation.
    QTemporaryDir other;
    window.download_path = other.path();
    QVERIFY(!window.is_id(QStringLiteral("C9")));
}

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
