// Writes the icon at the sizes a desktop menu asks for, in the icon theme's
// layout: OUTDIR/NxN/apps/NAME.png, scaled smoothly from one source picture.
//   iconsizes SOURCE OUTDIR NAME SIZE...
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fputs("usage: iconsizes SOURCE OUTDIR NAME SIZE...\n", stderr);
        return 2;
    }
    const QImage source = QImage(args[1]).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.isNull()) {
        std::fprintf(stderr, "iconsizes: %s is no readable image\n", qPrintable(args[1]));
        return 1;
    }
    for (const QString &sizeText : args.mid(4)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "iconsizes: %s is no size\n", qPrintable(sizeText));
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(dir, args[3]);
        const QImage scaled =
            source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(dir) || !scaled.save(file, "PNG")) {
            std::fprintf(stderr, "iconsizes: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
