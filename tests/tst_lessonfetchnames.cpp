#include "download/lessoncache.h"
#include "download/videoname.h"
#include "tests/support/testfiles.h"

#include <QtTest>

// The names a lesson fetch gives to its cache folder and to the video.
class TestLessonFetchNames : public QObject
{
    Q_OBJECT

private slots:
    void lessonFolder_data();
    void lessonFolder();
    void videoName_data();
    void videoName();
    void longVideoName_data();
    void longVideoName();
};

void TestLessonFetchNames::lessonFolder_data()
{
    QTest::addColumn<QString>("contentId");
    QTest::addColumn<bool>("asIs"); // else a name derived from it
    QTest::newRow("plain") << QStringLiteral("C1") << true;
    QTest::newRow("a portal's long id") << QStringLiteral("3f2a-91_bc00d") << true;
    QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << true;
    QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << false;
    QTest::newRow("parent") << QStringLiteral("../x") << false;
    QTest::newRow("dot-dot") << QStringLiteral("..") << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("rooted") << QStringLiteral("/etc") << false;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
    QTest::newRow("line break") << QStringLiteral("a\nb") << false;
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
    QTest::newRow("leading dash, read as an option") << QStringLiteral("-rf") << false;
    QTest::newRow("a device name") << QStringLiteral("nul") << false;
    QTest::newRow("Chinese") << QStringLiteral("课程1") << false;
}

// What the portal calls a lesson never changes where its cache folder is:
// a name that is not a plain token is replaced by one derived from it.
void TestLessonFetchNames::lessonFolder()
{
    QFETCH(QString, contentId);
    QFETCH(bool, asIs);
    const QString name = LessonCache::folderName(contentId);
    if (asIs) {
        QCOMPARE(name, contentId);
        return;
    }
    QVERIFY(QRegularExpression(QStringLiteral("^id\\.[0-9a-f]{32}$")).match(name).hasMatch());
    QCOMPARE(LessonCache::folderName(contentId), name);
    QVERIFY(LessonCache::folderName(contentId + QLatin1Char('x')) != name);
}

void TestLessonFetchNames::videoName_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("2020-03-02-七年级-数学-因式分解-张老师C1")
                           << QStringLiteral("2020-03-02-七年级-数学-因式分解-张老师C1.mp4");
    QTest::newRow("slashes left out") << QStringLiteral("2020-03-02-七年级-语文/阅读\\写作-李C1")
                                      << QStringLiteral("2020-03-02-七年级-语文阅读写作-李C1.mp4");
    QTest::newRow("refused characters")
        << QStringLiteral("a<b>c:d\"e|f?g*h\ti\nC1") << QStringLiteral("a_b_c_d_e_f_g_h_i_C1.mp4");
}

void TestLessonFetchNames::videoName()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    QCOMPARE(videoStem(label, QStringLiteral("C1")) + QStringLiteral(".mp4"), name);
}

void TestLessonFetchNames::longVideoName_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("cut");
    const QString id = QStringLiteral("a3f9e1c0b6d24e0f8c9b7a6d5e4f3a2b");
    QTest::newRow("chinese") << QString(120, QChar(0x6570)) + id << true;
    QTest::newRow("ascii") << QString(300, QLatin1Char('x')) + id << true;
    QTest::newRow("astral characters")
        << QString::fromUtf8("\xF0\x9F\x93\x9A").repeated(80) + id << true;
    // Fine for the file system, but not for the safe save's temporary name.
    QTest::newRow("250 bytes") << QString(250 - id.size(), QLatin1Char('y')) + id << true;
    QTest::newRow("241 bytes") << QString(241 - id.size(), QLatin1Char('y')) + id << true;
    QTest::newRow("240 bytes") << QString(240 - id.size(), QLatin1Char('y')) + id << false;
    QTest::newRow("id inside, not at the end")
        << QString(251 - id.size(), QLatin1Char('y')) + id + QStringLiteral("z") + id << true;
}

// The name fits, and so does the temporary name that a safe save uses where
// it cannot write an unnamed file (network shares, FUSE, macOS).
void TestLessonFetchNames::longVideoName()
{
    QFETCH(QString, label);
    QFETCH(bool, cut);
    const QString id = QStringLiteral("a3f9e1c0b6d24e0f8c9b7a6d5e4f3a2b");
    const QString name = videoStem(label, id) + QStringLiteral(".mp4");
    const QByteArray stem = name.chopped(4).toUtf8();
    QVERIFY(name.endsWith(QStringLiteral(".mp4")));
    QVERIFY(stem.size() <= 240);
    QVERIFY(name.endsWith(id + QStringLiteral(".mp4")));
    QCOMPARE(name == label + QStringLiteral(".mp4"), !cut);
    if (cut)
        QVERIFY(stem.size() > 236); // cut no shorter than a character needs
    QVERIFY(name.startsWith(label.left(20)));
    QVERIFY(!name.contains(QChar(QChar::ReplacementCharacter)));
    QCOMPARE(QString::fromUtf8(name.toUtf8()), name); // no half of a surrogate pair

    QTemporaryDir dir;
    QTemporaryFile temporary(dir.filePath(name)); // "<name>.XXXXXX", as QSaveFile's fallback
    QVERIFY2(temporary.open(), qPrintable(temporary.errorString()));
    QVERIFY(temporary.fileName().toUtf8().size() - dir.path().toUtf8().size() - 1 <= 255);
}

QTEST_MAIN(TestLessonFetchNames)
#include "tst_lessonfetchnames.moc"
