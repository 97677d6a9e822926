#include "window/windowicon.h"

#include "window/iconpicture.h"

QIcon iconOrBuiltIn(const QIcon &icon)
{
    // A file-backed icon is read only when asked for a picture; ask for one.
    if (!icon.pixmap(QSize(64, 64)).isNull())
        return icon;
    // The resource lives in a static library: registering it here keeps the
    // linker from dropping it.
    Q_INIT_RESOURCE(quorvel);
    // Drawn at each size a title bar, task bar or switcher asks for, so that
    // none is scaled from another.
    QIcon builtIn;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addPixmap(QPixmap::fromImage(iconPicture(QStringLiteral(":/quorvel.svg"), size)));
    return builtIn;
}
