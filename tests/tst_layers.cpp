/*
 * Holds the project's source folders to the table of permitted includes in its architecture
 * document, and checks the checker itself. readLayerTable turns the table into rows, and
 * checkLayers compares a source tree with them, using buildQt()'s picture of the installed Qt, and
 * gives back one text per fault. tree() runs this over the real sources; includes() runs it over a
 * throwaway tree holding one file under test. Faults are compared as whole strings in order, so a
 * change to the checker's wording has to be made here too.
 */
#include "tests/support/layercheck.h"

#include <QTemporaryDir>
#include <QtTest>

namespace
{
// A file that cannot be opened gives a null string and no error of its own, so tree() would then
// hand readLayerTable an empty document.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Qt of the build: its include folders, and "QtWidgets:QtGui,QtCore ..." for
// what each module is built on.
QtModules buildQt()
{
    QtModules qt{QStringLiteral(QT_INCLUDE_ROOT), {}};
    // Modules are split at spaces and each at its colon: "QtWidgets:QtGui,QtCore" becomes the key
    // QtWidgets with the list QtGui, QtCore. A module with nothing after its colon gets an empty
    // list, as empty parts are skipped.
    for (const QString &module :
         QStringLiteral(QT_MODULE_BASES).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        qt.bases.insert(
            module.section(QLatin1Char(':'), 0, 0),
            module.section(QLatin1Char(':'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts));
    return qt;
}

// A table like the architecture's, over a tree of a few folders.
const char table[] = "# Architecture\n"
                     "\n"
                     "## Folders and what each may use\n"
                     "\n"
                     "| folder | what it holds | may use |\n"
                     "|---|---|---|\n"
                     "| `window/` | widgets, `MyWindow` | download, support, QtWidgets, xcb |\n"
                     "| `cli/` | the command line | download, support, QtNetwork |\n"
                     "| `notice/` | a notification | QtDBus, QtCore |\n"
                     "| `download/` | lesson fetch | mux, net, support, libcrypto |\n"
                     "| `mux/` | the remux | support, libav |\n"
                     "| `net/` | the one HTTP GET | support, libcurl, zlib |\n"
                     "| `support/` | settings | QtCore |\n"
                     "\n"
                     "Outside the layers: `testportal/`.\n";
} // namespace

// Each folder's includes keep to its row of the table of folders in
// docs/architecture.md: the folders and outside libraries it may use.
class TestLayers : public QObject
{
    Q_OBJECT

private slots:
    void tree();
    void includes_data();
    void includes();
    void unknownName();
};

void TestLayers::tree()
{
    QString error;
    const QList<LayerRow> rows =
        readLayerTable(readText(QStringLiteral(SOURCE_DIR "/docs/architecture.md")), &error);
    // Checked before the faults: rows from a table that did not parse would make the fault list
    // meaningless.
    QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("docs/architecture.md: ") + error));
    const QStringList faults = checkLayers(QStringLiteral(SOURCE_DIR), rows, buildQt());
    // Printed one by one, because the failing check below gives only their number.
    for (const QString &fault : faults)
        qWarning().noquote() << fault;
    QVERIFY2(faults.isEmpty(),
             qPrintable(QStringLiteral("%1 includes leave their folder's row").arg(faults.size())));
}

// A fault reads file:line:, the include as written, then the row it breaks with that row's names
// in table order. Lines count from 1 and include those that are not includes.
void TestLayers::includes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("faults");

    // Repeats the last cell of mux's row in `table`, so the two have to change together.
    const QString mux = QStringLiteral("is not in mux's row (may use: support, libav)");
    QTest::newRow("outside library") << "mux/join.cpp"
                                     << "#include <openssl/evp.h>\n"
                                     << QStringList{"mux/join.cpp:1: <openssl/evp.h> " + mux};
    QTest::newRow("outside header in a header")
        << "mux/join.h"
        << "#pragma once\n#include <vector>\n#include <zlib.h>\n"
        << QStringList{"mux/join.h:3: <zlib.h> " + mux};
    QTest::newRow("Qt module by its folder")
        << "mux/join.cpp"
        << "#include <QtNetwork/QNetworkReply>\n"
        << QStringList{"mux/join.cpp:1: <QtNetwork/QNetworkReply> " + mux};
    QTest::newRow("Qt class of a module not in the row")
        << "mux/join.cpp"
        << "#include <QString>\n#include <QNetworkReply>\n"
        << QStringList{"mux/join.cpp:2: <QNetworkReply> " + mux};
    QTest::newRow("folder not in the row")
        << "mux/join.cpp"
        << "#include \"mux/join.h\"\n#include \"download/records.h\"\n"
        << QStringList{"mux/join.cpp:2: \"download/records.h\" " + mux};
    QTest::newRow("path out of the folder")
        << "mux/join.cpp"
        << "#include \"../download/records.h\"\n"
        << QStringList{"mux/join.cpp:1: \"../download/records.h\" " + mux};
    QTest::newRow("path out of the folder to one in the row")
        << "window/form.cpp"
        << "#include \"download/plan.h\"\n#include \"../download/plan.h\"\n"
        << QStringList{"window/form.cpp:2: \"../download/plan.h\" is not in window's row (may "
                       "use: download, support, QtWidgets, xcb)"};
    QTest::newRow("folder outside the layers")
        << "mux/join.cpp"
        << "#include \"testportal/testportal.h\"\n"
        << QStringList{"mux/join.cpp:1: \"testportal/testportal.h\" " + mux};
    QTest::newRow("library the check does not know")
        << "mux/join.cpp"
        << "#include <sqlite3.h>\n"
        << QStringList{"mux/join.cpp:1: <sqlite3.h> " + mux};
    QTest::newRow("spaced directive, commented one")
        << "mux/join.cpp"
        << "  #  include <zlib.h>\n// #include <gumbo.h>\n"
        << QStringList{"mux/join.cpp:1: <zlib.h> " + mux};
    QTest::newRow("inside extern C")
        << "download/fetch.cpp"
        << "extern \"C\" {\n#include <libavformat/avformat.h>\n}\n#include <openssl/evp.h>\n"
        << QStringList{"download/fetch.cpp:2: <libavformat/avformat.h> is not in download's row "
                       "(may use: mux, net, support, libcrypto)"};
    QTest::newRow("libav in its own row")
        << "mux/join.cpp"
        << "extern \"C\" {\n#include <libavformat/avformat.h>\n#include <libavutil/mem.h>\n}\n"
        << QStringList{};
    // <net/if.h> is the system's header, although its path begins like the net/ folder.
    QTest::newRow("standard and system headers")
        << "mux/join.cpp"
        << "#include <vector>\n#include <cstdio>\n#include <unistd.h>\n#include <sys/stat.h>\n"
           "#include <netinet/tcp.h>\n#include <net/if.h>\n#ifdef _WIN32\n#include "
           "<windows.h>\n#endif\n"
        << QStringList{};
    QTest::newRow("another Qt's class under a version test")
        << "support/text.cpp"
        << "#if QT_VERSION >= QT_VERSION_CHECK(9, 0, 0)\n#include <QNoSuchDecoder>\n#else\n"
           "#include <QString>\n#endif\n#ifdef Q_OS_WIN\n#include <QNoSuchHandle>\n#endif\n"
           "#include <QNoSuchOther>\n"
        << QStringList{"support/text.cpp:7: <QNoSuchHandle> is not in support's row (may use: "
                       "QtCore)",
                       "support/text.cpp:9: <QNoSuchOther> is not in support's row (may use: "
                       "QtCore)"};
    QTest::newRow("QtCore through support")
        << "download/fetch.cpp"
        << "#include <QString>\n#include <QtEndian>\n#include <QtGlobal>\n"
        << QStringList{};
    QTest::newRow("QtCore named in the row")
        << "notice/notice.cpp"
        << "#include <QString>\n#include <QDBusMessage>\n#include \"support/console.h\"\n"
        << QStringList{"notice/notice.cpp:3: \"support/console.h\" is not in notice's row (may "
                       "use: QtDBus, QtCore)"};
    // The row names only QtWidgets; <QPainter> belongs to QtGui and passes through the bases that
    // buildQt() lists. ui_form.h passes because includes() creates window/form.ui, while the next
    // row's ui_other.h has no such form.
    QTest::newRow("widgets with the modules they are built on")
        << "window/form.cpp"
        << "#include \"window/form.h\"\n#include \"ui_form.h\"\n#include <QPainter>\n#include "
           "<QWidget>\n#include <xcb/xcb.h>\n#include \"download/plan.h\"\n"
        << QStringList{};
    QTest::newRow("a form's header without its form")
        << "window/form.cpp"
        << "#include \"ui_other.h\"\n"
        << QStringList{"window/form.cpp:1: \"ui_other.h\" is not in window's row (may use: "
                       "download, support, QtWidgets, xcb)"};
    QTest::newRow("command line without widgets")
        << "cli/main.cpp"
        << "#include <QNetworkReply>\n#include <QtNetwork/QSslError>\n#include <QWidget>\n"
        << QStringList{"cli/main.cpp:3: <QWidget> is not in cli's row (may use: download, "
                       "support, QtNetwork)"};
    QTest::newRow("library named in the row")
        << "net/get.cpp"
        << "#include <curl/curl.h>\n#include <zlib.h>\n#include <QNetworkReply>\n"
        << QStringList{"net/get.cpp:3: <QNetworkReply> is not in net's row (may use: support, "
                       "libcurl, zlib)"};
    // A folder outside the layers is not judged itself: neither the library nor the path into mux/
    // is a fault here.
    QTest::newRow("outside the layers") << "testportal/server.cpp"
                                        << "#include <openssl/evp.h>\n#include \"../mux/join.h\"\n"
                                        << QStringList{};
}

void TestLayers::includes()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QStringList, faults);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir tree(root.path());
    // Each folder with a row in `table` has to exist, or the row itself becomes a fault, as
    // unknownName() shows.
    for (const char *folder :
         {"window", "cli", "notice", "download", "mux", "net", "support", "testportal"})
        QVERIFY(tree.mkpath(QString::fromLatin1(folder)));
    const QStringList present{"window/form.h", "window/form.ui", "mux/join.h", "download/records.h",
                              "download/plan.h"};
    // mux/join.h can be both in the list and the file under test; it is then written twice with
    // the same text.
    for (const QString &path : present + QStringList{file}) {
        QFile source(tree.filePath(path));
        QVERIFY(source.open(QIODevice::WriteOnly));
        // The placeholders include nothing, so faults can come only from the file under test.
        QVERIFY(source.write(path == file ? text.toUtf8() : QByteArray("#pragma once\n")) >= 0);
    }
    QString error;
    const QList<LayerRow> rows = readLayerTable(QString::fromLatin1(table), &error);
    QCOMPARE(error, QString());
    QCOMPARE(checkLayers(root.path(), rows, buildQt()), faults);
}

// A name in the table that is neither a folder nor a library of the check's
// is a fault of its own, so a new library cannot pass unseen.
void TestLayers::unknownName()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Only net/ is made, which leaves the row for gone/ without a folder.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("net")));
    QString error;
    // This table lacks the column on what a folder holds and must still be read without an error.
    const QList<LayerRow> rows = readLayerTable(
        QStringLiteral("## Folders and what each may use\n\n| folder | may use |\n|---|---|\n"
                       "| `net/` | libfetch |\n| `gone/` | net |\n"),
        &error);
    QCOMPARE(error, QString());
    QCOMPARE(checkLayers(root.path(), rows, buildQt()),
             (QStringList{"net's row: libfetch is neither a folder of the table nor a library "
                          "whose headers the check knows",
                          "gone/: the table has a row for it, but there is no such folder"}));
}

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
