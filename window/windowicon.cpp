#include "window/windowicon.h"

QIcon iconOrBuiltIn(const QIcon &icon)
{
    // A file-backed icon is read only when asked for a picture; ask for one.
    if (!icon.pixmap(QSize(64, 64)).isNull())
        return icon;
    // The resource lives in a static library: registering it here keeps the
    // linker from dropping it.
    Q_INIT_RESOURCE(quorvel);
    return QIcon(QStringLiteral(":/quorvel.png"));
}
