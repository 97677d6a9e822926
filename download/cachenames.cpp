#include "download/cachenames.h"

#include <QSet>

namespace
{
// A name from a URI can be as long as the URI; one longer than this gets a
// name from the segment's position, so that a path in the cache folder is
// always short enough to make.
constexpr int maxNameBytes = 100;

QString ruleName(const QString &uri)
{
    const QStringList pieces = uri.split(QLatin1Char('/'));
    if (pieces.size() < 2)
        return QString();
    QString name = pieces.at(1);
    const int query = name.indexOf(QLatin1Char('?'));
    if (query >= 0)
        name.truncate(query);
    name.remove(QLatin1Char('\\'));
    return name.toUtf8().size() > maxNameBytes ? QString() : name;
}
} // namespace

// Names are compared without case: on file systems that ignore it, a.ts and
// A.ts are one file, and one segment would overwrite the other.
QStringList cacheNames(const QStringList &writtenUris)
{
    QStringList names;
    QSet<QString> taken;
    for (const QString &uri : writtenUris)
        taken.insert(ruleName(uri).toLower());
    QSet<QString> used;
    for (int i = 0; i < writtenUris.size(); ++i) {
        QString name = ruleName(writtenUris.at(i));
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            used.contains(name.toLower())) {
            name = QStringLiteral("segment%1.ts").arg(i + 1);
            while (taken.contains(name) || used.contains(name))
                name.prepend(QLatin1Char('_'));
        }
        used.insert(name.toLower());
        names.append(name);
    }
    return names;
}
