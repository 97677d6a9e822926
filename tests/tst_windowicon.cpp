#include "tests/support/testfiles.h"
#include "window/mywindow.h"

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
    void sharp_data();
    void sharp();

private:
    QString startDir;
    QTemporaryDir workDir;
};

namespace
{
// In the form a PNG file holds it, so that a picture compares equal to itself
// saved and read back.
QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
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
    if (expectFile) {
        const QImage expected = argb(QImage::fromData(fileInWorkDir));
        QCOMPARE(argb(window.windowIcon().pixmap(expected.size()).toImage()), expected);
        return;
    }
    // The built-in icon is the one the package installs, each size drawn from
    // the same SVG: sharp at 256 pixels too.
    for (const int size : {16, 64, 256}) {
        const QImage expected =
            argb(QImage(QStringLiteral(QUORVEL_ICON_DIR "/%1x%1/apps/quorvel.png").arg(size)));
        QVERIFY(!expected.isNull());
        QCOMPARE(argb(window.windowIcon().pixmap(expected.size()).toImage()), expected);
    }
}

void TestWindowIcon::sharp_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 64, 128, 256})
        QTest::addRow("%d px", size) << size;
}

// Each size is drawn, not scaled from a smaller picture: across the icon at
// two fifths of its height (through the play sign), a shade between the
// background, the square's blue and the sign's white spans at most two
// pixels at each edge. A picture scaled up four times blurs each over four.
void TestWindowIcon::sharp()
{
    QFETCH(int, size);
    const QImage picture =
        argb(QImage(QStringLiteral(QUORVEL_ICON_DIR "/%1x%1/apps/quorvel.png").arg(size)));
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(size, size));
    const auto near = [](QRgb pixel, QRgb colour) {
        return qAbs(qRed(pixel) - qRed(colour)) <= 8 && qAbs(qGreen(pixel) - qGreen(colour)) <= 8 &&
               qAbs(qBlue(pixel) - qBlue(colour)) <= 8 && qAlpha(pixel) >= 247;
    };
    const int y = size * 2 / 5;
    int blue = 0;
    int white = 0;
    int run = 0;
    for (int x = 0; x < size; ++x) {
        const QRgb pixel = picture.pixel(x, y);
        const bool isBlue = near(pixel, qRgb(0x1e, 0x6f, 0xd9));
        const bool isWhite = near(pixel, qRgb(0xff, 0xff, 0xff));
        blue += isBlue;
        white += isWhite;
        run = isBlue || isWhite || qAlpha(pixel) == 0 ? 0 : run + 1;
        QVERIFY2(run <= 2, qPrintable(QStringLiteral("blurred edge at x=%1, y=%2").arg(x).arg(y)));
    }
    QVERIFY(blue > size / 4);
    QVERIFY(white > 0);
}

QTEST_MAIN(TestWindowIcon)
#include "tst_windowicon.moc"
