#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A row of the architecture's table of folders: the folder (no slash) and the
// names of its "may use" column, as written.
struct LayerRow {
    QString folder;
    QStringList mayUse;
};

// The rows of the table under the heading "## Folders and what each may use"
// of a Markdown text. Empty, with `error` set, when there is no such table or
// it has no "folder" or "may use" column.
inline QList<LayerRow> readLayerTable(const QString &markdown, QString *error)
{
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    const int heading = lines.indexOf(QStringLiteral("## Folders and what each may use"));
    if (heading < 0) {
        *error = QStringLiteral("no heading \"## Folders and what each may use\"");
        return {};
    }
    const auto cells = [](const QString &line) {
        QStringList split = line.trimmed().split(QLatin1Char('|'));
        split = split.mid(1, split.size() - 2);
        for (QString &cell : split)
            cell = cell.trimmed();
        return split;
    };
    int k = heading + 1;
    while (k < lines.size() && !lines.at(k).startsWith(QLatin1Char('|')))
        ++k;
    if (k == lines.size()) {
        *error = QStringLiteral("no table under the heading");
        return {};
    }
    const QStringList header = cells(lines.at(k));
    const int folderColumn = header.indexOf(QStringLiteral("folder"));
    const int mayUseColumn = header.indexOf(QStringLiteral("may use"));
    if (folderColumn < 0 || mayUseColumn < 0) {
        *error = QStringLiteral("the table has no \"folder\" or no \"may use\" column");
        return {};
    }
    QList<LayerRow> rows;
    // The line after the header only sets the columns' alignment.
    for (k += 2; k < lines.size() && lines.at(k).startsWith(QLatin1Char('|')); ++k) {
        const QStringList row = cells(lines.at(k));
        if (row.size() != header.size()) {
            *error = QStringLiteral("line %1 of the table has %2 cells, not %3")
                         .arg(k + 1)
                         .arg(row.size())
                         .arg(header.size());
            return {};
        }
        QString folder = row.at(folderColumn);
        folder.remove(QLatin1Char('`'));
        if (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        QStringList mayUse;
        for (const QString &name : row.at(mayUseColumn).split(QLatin1Char(',')))
            if (!name.trimmed().isEmpty())
                mayUse << name.trimmed();
        rows.append({folder, mayUse});
    }
    if (rows.isEmpty())
        *error = QStringLiteral("the table has no rows");
    return rows;
}
