/*
 * Checks the files kept under a download root: the record of fetched lessons, its lookup by id,
 * the folders, the removal of cache files and the lock on the root. Each test works in temporary
 * folders and compares the bytes on disk, the console lines and the cause carried by a failed
 * Outcome. Lookup and append depend on each other: an id is found where it ends a line, so
 * appending has to keep a label on one line and take back a line written in part. One test goes
 * through the window's own methods to show that they follow its current download_path.
 */
#include "download/cachefiles.h"
#include "download/records.h"
#include "download/rootlock.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"
#include "window/mywindow.h"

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
    void missingRecordHoldsNothing();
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
    void rootLock();
};

void TestRecords::missingRecordHoldsNothing()
{
    QTemporaryDir root;
    QVERIFY(!isRecorded(root.path(), QStringLiteral("1234")));
    // The check only reads: the command line leaves no record where it fetched nothing.
    QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("/ydown.txt")));
    // Here the folder is missing as well as the file, and the answer is still a plain no.
    QVERIFY(!isRecorded(root.path() + QStringLiteral("/missing/deeper"), QStringLiteral("1")));
}

void TestRecords::recordedIds_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("contentId");
    QTest::addColumn<QString>("label"); // the lesson's label, when the caller knows it
    QTest::addColumn<bool>("found");
    const QByteArray two = "2020-03-02-七年级-数学-因式分解-张老师C0001\n"
                           "2020-03-03-七年级-语文/阅读-理解-李老师C0002\n";
    // Puts found ahead of label, so that rows for callers who know the id alone can leave the
    // label out.
    auto row = [](const char *name, const QByteArray &record, const char *id, bool found,
                  const char *label = "") {
        QTest::newRow(name) << record << QString::fromUtf8(id) << QString::fromUtf8(label) << found;
    };
    // An id matches when it ends its line and no ASCII letter or digit stands right before it;
    // here a Chinese character does.
    row("recorded", two, "C0001", true);
    row("label with slash", two, "C0002", true);
    // The rows from here to "start of an id" take pieces out of C0001 and C0002, which a plain
    // substring search would find.
    row("inside a longer id", two, "000", false);
    // It does end the line, but the C before it shows that the id is longer.
    row("end of a longer id", two, "0001", false);
    row("start of an id", two, "C000", false);
    row("inside a date", two, "2020", false);
    row("not recorded", two, "C0003", false);
    row("case differs", two, "c0001", false);
    row("V1 is not V11", "2020-03-02-七年级-数学-x-张老师V11\n", "V1", false);
    row("V11 is V11", "2020-03-02-七年级-数学-x-张老师V11\n", "V11", true);
    // The character before the last 1 is another 1, so this is the tail of V11.
    row("1 is not V11", "2020-03-02-七年级-数学-x-张老师V11\n", "1", false);
    row("after a dash (no author)", "d-g-t-a-55\n", "55", true);
    row("id alone on a line", "C0001\n", "C0001", true);
    // The carriage return belongs to the line end and must not count as part of the id.
    row("crlf line ends", "a-b-张老师X1\r\na-b-张老师X2\r\n", "X1", true);
    row("crlf, end of a longer id", "a-b-张老师C0001\r\n", "0001", false);
    row("last line without end", "a-X1\na-X2", "X2", true);
    row("empty record", QByteArray(), "X1", false);
    // An empty text ends every line, so it has to be turned down on its own.
    row("empty id", two, "", false);
    // The NUL is added as a single character because a literal passed to QByteArray would end
    // there. The rest is a C0001 line followed by the second line of two.
    const QByteArray withNul =
        QByteArray("a") + '\0' + QByteArray("b-张老师C0001\n") + two.mid(two.indexOf('\n') + 1);
    row("NUL in an earlier line", withNul, "C0002", true);
    row("NUL in the same line", withNul, "C0001", true);
    row("invalid UTF-8 in an earlier line", "\xff\xfe-C0009\n" + two, "C0002", true);
    // The window writes labels, where the author comes right before the id.
    row("author ending in a letter, id only", "2020-03-02-七年级-数学-x-Smith123\n", "123", false);
    // With the label given, the whole line can be compared, which settles the same record as
    // found.
    row("author ending in a letter, label known", "2020-03-02-七年级-数学-x-Smith123\n", "123",
        true, "2020-03-02-七年级-数学-x-Smith123");
    // The label has to match up to its end: this one differs from the line in its last digit.
    row("another lesson's label", "2020-03-02-七年级-数学-x-Smith123\n", "124", false,
        "2020-03-02-七年级-数学-x-Smith124");
}

void TestRecords::recordedIds()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, contentId);
    QFETCH(QString, label);
    QFETCH(bool, found);
    QTemporaryDir root;
    writeFile(root.path() + QStringLiteral("/ydown.txt"), record);
    QCOMPARE(isRecorded(root.path(), contentId, label), found);
    // Looking an id up leaves the record byte for byte as it was, broken bytes and line ends
    // included.
    QCOMPARE(readAll(root.path() + QStringLiteral("/ydown.txt")), record);
}

void TestRecords::appendWritesLinesAndConsole()
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/ydown.txt");
    const QString label = QStringLiteral("2020-03-02-七年级-语文/阅读\\x-李老师C0002");
    ConsoleCapture console;
    QVERIFY(appendRecordLine(path, label).ok());
    QVERIFY(appendRecordLine(path, label).ok());
    // Each call prints a heading and then the label, whether or not the line is already in the
    // file.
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
    // The parent folders do not exist and are not made for the caller, so opening the file fails
    // with ENOENT.
    const QString path = root.path() + QStringLiteral("/no/such/log.txt");
    const Outcome written = appendRecordLine(path, QStringLiteral("X：下载失败"));
    QVERIFY(written.failed());
    // Both console lines appear although the write failed; the failure is told by the returned
    // Outcome.
    QCOMPARE(console.lines.size(), 2);
    // The system's reason, not Qt's "Unknown error".
    QCOMPARE(written.cause, QStringLiteral("无法写入文件 %1（系统：%2）")
                                .arg(path, QString::fromLocal8Bit(std::strerror(ENOENT))));
}

// A label with a line break, NUL or another control character is still one
// line: a line break followed by another lesson's id would record that lesson.
void TestRecords::appendKeepsOneLine()
{
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/ydown.txt");
    // Were the line feed kept, the first line would end in V0000002 after a space and so count as
    // that lesson's record.
    const QString label = QStringLiteral("2020-03-02-七年级-数学 V0000002\nx\r\u2028y") + QChar(0) +
                          QStringLiteral("\x1b[2J-张老师C0001");
    // Control characters are removed without a replacement. Of the escape sequence just the escape
    // character goes, and the printable "[2J" stays.
    const QString visible = QStringLiteral("2020-03-02-七年级-数学 V0000002xy[2J-张老师C0001");
    ConsoleCapture console;
    QVERIFY(appendRecordLine(path, label).ok());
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

    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with EFBIG instead and the code under test can report it.
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit = {}, saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    // Leaves room for 10 more bytes, so "2020-03-03" fits and the rest of the line does not.
    // Lowering the soft limit alone allows it to be raised again without special rights.
    limit.rlim_cur = rlim_t(before.size() + 10);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ConsoleCapture console;
    const Outcome written = appendRecordLine(path, next);
    // The limit and the signal handling hold for the whole process. They are put back before the
    // checks, since a failing check returns at once and would leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    QVERIFY(written.failed());
    // The bytes that did fit are gone again, and the earlier line is untouched.
    QCOMPARE(readAll(path), before);
    QCOMPARE(console.lines.size(), 2);
    QCOMPARE(written.cause, QStringLiteral("无法写入文件 %1（系统：%2）")
                                .arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
    // With the limit lifted the same line goes in whole, right after the first one.
    QVERIFY(appendRecordLine(path, next).ok());
    QCOMPARE(readAll(path), before + next.toUtf8() + '\n');
#else
    QSKIP("needs a file size limit");
#endif
}

void TestRecords::makeFolder()
{
    QTemporaryDir parent;
    const QString root = parent.path() + QStringLiteral("/new root");
    // The leading :: is needed: inside this class the test slot of the same name hides the free
    // function. The root itself does not exist yet and is made along with the folder.
    QVERIFY(::makeFolder(root, QStringLiteral("七年级")).ok());
    const QString grade = folderPath(root, QStringLiteral("七年级"));
    QCOMPARE(grade, root + QStringLiteral("/七年级"));
    QVERIFY(QFileInfo(grade).isDir());
    writeFile(grade + QStringLiteral("/kept.mp4"), "video");
    // Asking for a folder that is already there succeeds and keeps its contents.
    QVERIFY(::makeFolder(root, QStringLiteral("七年级")).ok());
    QCOMPARE(readAll(grade + QStringLiteral("/kept.mp4")), QByteArray("video"));
}

void TestRecords::makeFolderBelowAFile()
{
    QTemporaryDir parent;
    const QString file = parent.path() + QStringLiteral("/plain");
    writeFile(file, "x");
    // The parent is a plain file, so nothing can be made below it, and the cause names the full
    // path that was wanted.
    QCOMPARE(::makeFolder(file, QStringLiteral("cache")).cause,
             QStringLiteral("无法创建文件夹：") + file + QStringLiteral("/cache"));
    // A file that already has the wanted name is no folder either, so this must fail and not pass
    // as existing.
    QVERIFY(::makeFolder(parent.path(), QStringLiteral("plain")).failed());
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
    QVERIFY(makeCacheFolder(root.path()).ok());
    const QString cache = cacheFolder(root.path());
    QCOMPARE(cache, root.path() + QStringLiteral("/cache"));
    writeFile(cache + QStringLiteral("/a.ts"), "ts");
    writeFile(cache + QStringLiteral("/mine.txt"), "user");
    QVERIFY(QDir(cache).mkpath(QStringLiteral("b.ts/inner")));
    // QFile::link takes the target first. One link leads to a file and the next to a folder, both
    // outside the cache.
    QVERIFY(QFile::link(precious, cache + QStringLiteral("/c.ts")));
    QVERIFY(QFile::link(outside.path(), cache + QStringLiteral("/d.ts")));
    // Besides real entries the list holds a missing name, an empty one and three that lead out of
    // the cache or mean the folder itself; none of these may remove anything.
    removeCacheFiles(
        cache, strings({"a.ts", "b.ts", "c.ts", "d.ts", "gone.ts", "..", ".", "../ydown.txt", ""}));
    // QDir::System also lists links whose target is gone, so a leftover link could not hide from
    // this check.
    QCOMPARE(
        QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
        strings({"b.ts", "mine.txt"}));
    // Removing c.ts took the link away and not the file behind it.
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
    // The window's first check leaves an empty record, and answers the same after it.
    QVERIFY(QFileInfo(root.path() + QStringLiteral("/ydown.txt")).isFile());
    QCOMPARE(readAll(root.path() + QStringLiteral("/ydown.txt")), QByteArray());
    QVERIFY(!window.is_id(QStringLiteral("C9")));
    // A root that cannot hold the record answers "not downloaded" and goes on.
    QTemporaryDir missing;
    window.download_path = missing.path() + QStringLiteral("/missing/deeper");
    QVERIFY(!window.is_id(QStringLiteral("C9")));
    window.download_path = root.path();
    ConsoleCapture console;
    // The window writes to the path it is given, while is_id looks under download_path, so the two
    // must name the same root for the id to be found.
    window.create_write_txt(root.path() + QStringLiteral("/ydown.txt"), QStringLiteral("a-b-C9"));
    QVERIFY(window.is_id(QStringLiteral("C9")));
    QCOMPARE(window.create_dir(QStringLiteral("cache")), root.path() + QStringLiteral("/cache"));
    QVERIFY(QFileInfo(root.path() + QStringLiteral("/cache")).isDir());

    // A newly chosen root takes effect with the next operation.
    QTemporaryDir other;
    // Switching the root makes C9 unknown again: the answer comes from the new folder and is not
    // carried over from the old one.
    window.download_path = other.path();
    QVERIFY(!window.is_id(QStringLiteral("C9")));
}

// One holder at a time; a root that does not exist yet is made; a root that
// cannot be made refuses with a reason.
void TestRecords::rootLock()
{
    QTemporaryDir parent;
    const QString root = parent.path() + QStringLiteral("/new root");
    {
        // The inner block sets how long the lock lasts, as it is released when first is destroyed
        // at the closing brace.
        RootLock first(root);
        QVERIFY(first.acquire().ok());
        QVERIFY(QFileInfo::exists(RootLock::lockPath(root)));
        RootLock second(root);
        // Both objects live in one process, so the lock has to tell holders apart by object and
        // not by process. The refusal names the root.
        const Outcome refused = second.acquire();
        QVERIFY(!refused.ok());
        QVERIFY(refused.cause.contains(root));
    }
    QVERIFY(!QFileInfo::exists(RootLock::lockPath(root)));
    // A temporary takes the lock and gives it back at the end of the statement, which shows that
    // the root is free again.
    QVERIFY(RootLock(root).acquire().ok());

    writeFile(parent.path() + QStringLiteral("/plain"), "x");
    // The parent of this root is a plain file, so the folder for the lock cannot be made.
    RootLock below(parent.path() + QStringLiteral("/plain/root"));
    const Outcome refused = below.acquire();
    QVERIFY(!refused.ok());
    QVERIFY2(refused.cause.startsWith(QStringLiteral("无法锁定下载文件夹：") + parent.path()),
             qPrintable(refused.cause));
}

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
