#pragma once

#include "tests/support/layertable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

// Where Qt's module folders are (QtCore/, QtNetwork/, ...), and the modules
// each Qt module is built on (QtWidgets: QtGui, QtCore).
struct QtModules {
    QString includeRoot;
    QMap<QString, QStringList> bases;
};

namespace layercheck
{
// The include paths each outside library of the table owns, by the name the
// table gives it: a path equal to an entry, or under one that ends in '/'.
// Qt's modules are looked up in Qt's own folders instead.
inline const QMap<QString, QStringList> &libraryHeaders()
{
    static const QMap<QString, QStringList> headers{
        {QStringLiteral("libav"),
         {QStringLiteral("libavformat/"), QStringLiteral("libavcodec/"),
          QStringLiteral("libavutil/"), QStringLiteral("libavfilter/"),
          QStringLiteral("libavdevice/"), QStringLiteral("libswscale/"),
          QStringLiteral("libswresample/")}},
        {QStringLiteral("libcrypto"), {QStringLiteral("openssl/")}},
        {QStringLiteral("libcurl"), {QStringLiteral("curl/")}},
        {QStringLiteral("libxxhash"), {QStringLiteral("xxhash.h"), QStringLiteral("xxh3.h")}},
        {QStringLiteral("zlib"), {QStringLiteral("zlib.h"), QStringLiteral("zconf.h")}},
        {QStringLiteral("gumbo"), {QStringLiteral("gumbo.h")}},
        {QStringLiteral("xcb"), {QStringLiteral("xcb/")}},
    };
    return headers;
}

// The headers of the C++ and C standard libraries, of POSIX, and of the
// systems the front ends build on: every folder may use them.
inline bool isStandardHeader(const QString &path)
{
    static const QSet<QString> headers = [] {
        const char *const names[] = {
            // C++
            "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert",
            "ccomplex", "cctype", "cerrno", "cfenv", "cfloat", "charconv", "chrono", "cinttypes",
            "ciso646", "climits", "clocale", "cmath", "codecvt", "compare", "complex", "concepts",
            "condition_variable", "coroutine", "csetjmp", "csignal", "cstdalign", "cstdarg",
            "cstdbool", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctgmath", "ctime",
            "cuchar", "cwchar", "cwctype", "deque", "exception", "execution", "filesystem",
            "format", "forward_list", "fstream", "functional", "future", "initializer_list",
            "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator", "latch", "limits",
            "list", "locale", "map", "memory", "memory_resource", "mutex", "new", "numbers",
            "numeric", "optional", "ostream", "queue", "random", "ranges", "ratio", "regex",
            "scoped_allocator", "semaphore", "set", "shared_mutex", "source_location", "span",
            "sstream", "stack", "stdexcept", "stop_token", "streambuf", "string", "string_view",
            "syncstream", "system_error", "thread", "tuple", "type_traits", "typeindex", "typeinfo",
            "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector", "version",
            // C
            "assert.h", "complex.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h",
            "iso646.h", "limits.h", "locale.h", "math.h", "setjmp.h", "signal.h", "stdalign.h",
            "stdarg.h", "stdatomic.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h",
            "stdnoreturn.h", "string.h", "tgmath.h", "threads.h", "time.h", "uchar.h", "wchar.h",
            "wctype.h",
            // POSIX
            "aio.h", "arpa/inet.h", "cpio.h", "dirent.h", "dlfcn.h", "fcntl.h", "fmtmsg.h",
            "fnmatch.h", "ftw.h", "glob.h", "grp.h", "iconv.h", "langinfo.h", "libgen.h",
            "monetary.h", "mqueue.h", "ndbm.h", "net/if.h", "netdb.h", "netinet/in.h",
            "netinet/tcp.h", "nl_types.h", "poll.h", "pthread.h", "pwd.h", "regex.h", "sched.h",
            "search.h", "semaphore.h", "spawn.h", "strings.h", "syslog.h", "tar.h", "termios.h",
            "ulimit.h", "unistd.h", "utime.h", "utmpx.h", "wordexp.h",
            // the C library's own, and Windows'
            "malloc.h", "io.h", "windows.h"};
        QSet<QString> set;
        for (const char *name : names)
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return headers.contains(path) || path.startsWith(QLatin1String("sys/"));
}

// The Qt modules a header belongs to: <QtNetwork/...> or <QtNetwork> by its
// folder, a class header <QNetworkReply> by the module folders holding it.
inline QStringList qtOwners(const QString &path, const QtModules &qt)
{
    const QDir root(qt.includeRoot);
    const QString first = path.section(QLatin1Char('/'), 0, 0);
    if (first.startsWith(QLatin1String("Qt")) && root.exists(first))
        return {first};
    QStringList owners;
    if (path.contains(QLatin1Char('/')))
        return owners;
    for (const QString &module : root.entryList({QStringLiteral("Qt*")}, QDir::Dirs))
        if (QFileInfo(root.filePath(module + QLatin1Char('/') + path)).isFile())
            owners << module;
    return owners;
}

// The outside libraries a header belongs to, by the names of the table.
inline QStringList owners(const QString &path, const QtModules &qt)
{
    QStringList found = qtOwners(path, qt);
    const QMap<QString, QStringList> &libraries = libraryHeaders();
    for (auto library = libraries.begin(); library != libraries.end(); ++library)
        for (const QString &entry : library.value())
            if (entry.endsWith(QLatin1Char('/')) ? path.startsWith(entry) : path == entry)
                found << library.key();
    return found;
}

inline bool isLibrary(const QString &name, const QtModules &qt)
{
    return libraryHeaders().contains(name) ||
           (name.startsWith(QLatin1String("Qt")) && QDir(qt.includeRoot).exists(name));
}

// A library with the Qt modules it is built on, and theirs.
inline QSet<QString> withBases(const QString &name, const QtModules &qt)
{
    QSet<QString> all{name};
    QStringList pending{name};
    while (!pending.isEmpty())
        for (const QString &base : qt.bases.value(pending.takeFirst()))
            if (!all.contains(base)) {
                all.insert(base);
                pending << base;
            }
    return all;
}

// An include directive of a source file.
struct Include {
    int line;     // from 1
    QString text; // as written: <path> or "path"
    QString path;
    bool otherQt; // under a test of QT_VERSION
};

inline QList<Include> includesOf(const QString &source)
{
    static const QRegularExpression include(
        QStringLiteral("^\\s*#\\s*include\\s*([<\"])([^>\"]+)([>\"])"));
    static const QRegularExpression condition(
        QStringLiteral("^\\s*#\\s*(if|ifdef|ifndef|elif|else|endif)\\b(.*)"));
    QList<Include> includes;
    QList<bool> onQtVersion; // for each open #if: does it test QT_VERSION
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (int k = 0; k < lines.size(); ++k) {
        const QRegularExpressionMatch test = condition.match(lines.at(k));
        const QString directive = test.captured(1);
        const bool namesVersion = test.captured(2).contains(QLatin1String("QT_VERSION"));
        if (directive.startsWith(QLatin1String("if")))
            onQtVersion.append(namesVersion);
        else if (directive == QLatin1String("endif") && !onQtVersion.isEmpty())
            onQtVersion.removeLast();
        else if (directive == QLatin1String("elif") && namesVersion && !onQtVersion.isEmpty())
            onQtVersion.last() = true;
        const QRegularExpressionMatch match = include.match(lines.at(k));
        if (match.hasMatch())
            includes.append({k + 1, match.captured(1) + match.captured(2) + match.captured(3),
                             match.captured(2), onQtVersion.contains(true)});
    }
    return includes;
}

// The outside libraries each row's folder may use, by name: those of its row
// with the Qt modules they are built on, and QtCore where a folder it uses
// may use that. A name that is neither a folder of the table nor a library
// is added to `faults`.
inline QMap<QString, QSet<QString>> librariesOf(const QList<LayerRow> &rows, const QtModules &qt,
                                                QStringList *faults)
{
    const QString qtCore = QStringLiteral("QtCore");
    QSet<QString> folders;
    for (const LayerRow &row : rows)
        folders.insert(row.folder);
    QMap<QString, QSet<QString>> libraries;
    for (const LayerRow &row : rows)
        for (const QString &name : row.mayUse)
            if (isLibrary(name, qt))
                libraries[row.folder] += withBases(name, qt);
            else if (!folders.contains(name))
                *faults << QStringLiteral("%1's row: %2 is neither a folder of the table nor a "
                                          "library whose headers the check knows")
                               .arg(row.folder, name);
    for (bool grew = true; grew;) {
        grew = false;
        for (const LayerRow &row : rows)
            for (const QString &used : row.mayUse)
                if (libraries.value(used).contains(qtCore) &&
                    !libraries.value(row.folder).contains(qtCore)) {
                    libraries[row.folder].insert(qtCore);
                    grew = true;
                }
    }
    return libraries;
}
} // namespace layercheck

// Checks each include of the sources of the table's folders under
// `sourceRoot` against the folder's row: a folder of the project it names, an
// outside library it names (with the Qt modules that library is built on),
// the standard headers, and the folder's own. QtCore is also open to a folder
// that uses one that may use it, as every layer's interfaces are written in
// its types. A Qt header under a test of QT_VERSION that this build's Qt
// does not have is left to a build with the other Qt. A relative path out of
// the folder is never right: headers are found by their folder's name.
// Folders outside the table are not checked. Returns one line per fault,
// "file:line: <include> is not in <folder>'s row (may use: ...)", and one per
// name of the table it does not know.
inline QStringList checkLayers(const QString &sourceRoot, const QList<LayerRow> &rows,
                               const QtModules &qt)
{
    const QDir root(sourceRoot);
    QStringList faults;
    const QMap<QString, QSet<QString>> libraries = layercheck::librariesOf(rows, qt, &faults);
    QSet<QString> tableFolders;
    for (const LayerRow &row : rows)
        tableFolders.insert(row.folder);
    static const QRegularExpression qtHeader(QStringLiteral("^(Q\\w+|Qt\\w+/.*)$"));
    for (const LayerRow &row : rows) {
        if (!QFileInfo(root.filePath(row.folder)).isDir()) {
            faults << QStringLiteral("%1/: the table has a row for it, but there is no such folder")
                          .arg(row.folder);
            continue;
        }
        const QSet<QString> allowed = libraries.value(row.folder);
        const auto isOwnForm = [&](const QString &path) {
            // uic writes a form's header, ui_NAME.h, from the folder's NAME.ui.
            return path.startsWith(QLatin1String("ui_")) && path.endsWith(QLatin1String(".h")) &&
                   QFileInfo::exists(root.filePath(row.folder + QLatin1Char('/') +
                                                   path.mid(3).chopped(2) + QStringLiteral(".ui")));
        };
        const auto fits = [&](const layercheck::Include &include, const QString &fileFolder) {
            const QString &path = include.path;
            if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
                return false;
            if (layercheck::isStandardHeader(path))
                return true;
            const QStringList owners = layercheck::owners(path, qt);
            if (!owners.isEmpty()) {
                for (const QString &owner : owners)
                    if (allowed.contains(owner))
                        return true;
                return false;
            }
            if (include.otherQt && qtHeader.match(path).hasMatch())
                return true;
            if (path.contains(QLatin1Char('/'))) {
                const QString first = path.section(QLatin1Char('/'), 0, 0);
                return first == row.folder ||
                       (row.mayUse.contains(first) && tableFolders.contains(first));
            }
            return QFileInfo::exists(fileFolder + QLatin1Char('/') + path) || isOwnForm(path);
        };

        QDirIterator files(root.filePath(row.folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        QStringList paths;
        while (files.hasNext())
            paths << files.next();
        paths.sort();
        for (const QString &path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                faults << QStringLiteral("%1: cannot be read").arg(root.relativeFilePath(path));
                continue;
            }
            for (const layercheck::Include &include :
                 layercheck::includesOf(QString::fromUtf8(file.readAll())))
                if (!fits(include, QFileInfo(path).path()))
                    faults << QStringLiteral("%1:%2: %3 is not in %4's row (may use: %5)")
                                  .arg(root.relativeFilePath(path))
                                  .arg(include.line)
                                  .arg(include.text, row.folder,
                                       row.mayUse.join(QStringLiteral(", ")));
        }
    }
    return faults;
}
