#include "download/cachenames.h"
#include "download/videoname.h"
#include "tests/support/testfiles.h"

#include <QtTest>

// The names a lesson fetch gives to cache files and to the video.
class TestLessonFetchNames : public QObject
{
    Q_OBJECT

private slots:
    void cacheNames_data();
    void cacheNames();
    void videoName_data();
    void videoName();
    void longVideoName_data();
    void longVideoName();
};

void TestLessonFetchNames::cacheNames_data()
{
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("folder and name")
        << strings({"seg/a.ts", "seg/b.ts"}) << strings({"a.ts", "b.ts"});
    QTest::newRow("query cut") << strings({"seg/a.ts?t=5", "seg/b.ts?t=5?u"})
                               << strings({"a.ts", "b.ts"});
    QTest::newRow("second piece of a deeper path")
        << strings({"v/720/a.ts", "v/1080/a.ts"}) << strings({"720", "1080"});
    QTest::newRow("backslashes removed") << strings({"seg/..\\..\\a.ts"}) << strings({"....a.ts"});
    QTest::newRow("bare names") << strings({"s000.ts", "s001.ts"})
                                << strings({"segment1.ts", "segment2.ts"});
    QTest::newRow("absolute URIs") << strings({"http://h/v/a.ts", "http://h/v/b.ts"})
                                   << strings({"segment1.ts", "segment2.ts"});
    QTest::newRow("rooted and empty")
        << strings({"/a.ts", "x//a.ts", "x/?q"}) << strings({"a.ts", "segment2.ts", "segment3.ts"});
    QTest::newRow("dot and dot-dot") << strings({"x/./a.ts", "x/../a.ts", "x/a.ts"})
                                     << strings({"segment1.ts", "segment2.ts", "a.ts"});
    QTest::newRow("duplicates") << strings({"a/x?n=1", "b/x?n=2", "c/x?n=3"})
                                << strings({"x", "segment2.ts", "segment3.ts"});
    QTest::newRow("names that differ only in case")
        << strings({"seg/A.ts", "seg/a.ts"}) << strings({"A.ts", "segment2.ts"});
    const QString longName = QString(400, QLatin1Char('n')) + QStringLiteral(".ts");
    QTest::newRow("400-byte names")
        << QStringList{QStringLiteral("seg/") + longName, QStringLiteral("seg/b.ts")}
        << strings({"segment1.ts", "b.ts"});
    QTest::newRow("100 bytes kept") << QStringList{QStringLiteral("seg/") + QString(100, 'n')}
                                    << QStringList{QString(100, 'n')};
    QTest::newRow("fallback clashing with a real name")
        << strings({"s0.ts", "seg/segment1.ts"}) << strings({"_segment1.ts", "segment1.ts"});
}

void TestLessonFetchNames::cacheNames()
{
    QFETCH(QStringList, uris);
    QFETCH(QStringList, names);
    QCOMPARE(::cacheNames(uris), names);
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
