// Writes the icon at the sizes a desktop menu asks for, in the icon theme's
// layout: OUTDIR/NxN/apps/NAME.png, each drawn from the SVG at its own size.
//   iconsizes SVG OUTDIR NAME SIZE...
#include "window/iconpicture.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    // No display is needed: the drawing has no text, and pictures are painted in memory.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fputs("usage: iconsizes SVG OUTDIR NAME SIZE...\n", stderr);
        return 2;
    }
    for (const QString &sizeText : args.mid(4)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "iconsizes: %s is no size\n", qPrintable(sizeText));
            return 2;
        }
        const QImage picture = iconPicture(args[1], size);
        if (picture.isNull()) {
            std::fprintf(stderr, "iconsizes: %s holds no drawing\n", qPrintable(args[1]));
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(dir, args[3]);
        if (!QDir().mkpath(dir) || !picture.save(file, "PNG")) {
            std::fprintf(stderr, "iconsizes: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
