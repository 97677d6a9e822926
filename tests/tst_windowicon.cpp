#include "window/mywindow.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// The window icon: quorvel.png from the working directory, else the built-in one.
class TestWindowIcon : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void icon_data();
    void icon();

private:
    QString startDir;
    QTemporaryDir workDir;
};

namespace
{
QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

void TestWindowIcon::init()
{
    startDir = QDir::currentPath();
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

void TestWindowIcon::cleanup()
{
    QDir::setCurrent(startDir);
    QFile::remove(workDir.filePath(QStringLiteral("quorvel.png")));
}

void TestWindowIcon::icon_data()
{
    QTest::addColumn<QByteArray>("fileInWorkDir"); // written as quorvel.png unless empty
    QTest::addColumn<bool>("expectFile");

    QImage red(16, 16, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(red.save(&buffer, "PNG"));

    QTest::newRow("image in the working directory") << png << true;
    QTest::newRow("no file (an installed program)") << QByteArray() << false;
    QTest::newRow("not an image") << QByteArray("not a picture\n") << false;
    QTest::newRow("cut-off image") << png.left(png.size() / 2) << false;
}

void TestWindowIcon::icon()
{
    QFETCH(QByteArray, fileInWorkDir);
    QFETCH(bool, expectFile);
    if (!fileInWorkDir.isEmpty())
        writeFile(QStringLiteral("quorvel.png"), fileInWorkDir);

    MyWindow window;
    const QImage expected = argb(expectFile ? QImage::fromData(fileInWorkDir)
                                            : QImage(QStringLiteral(QUORVEL_SOURCE_ICON)));
    QVERIFY(!expected.isNull());
    QCOMPARE(argb(window.windowIcon().pixmap(expected.size()).toImage()), expected);
}

QTEST_MAIN(TestWindowIcon)
#include "tst_windowicon.moc"
