#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

// The variables of one playlist (#EXT-X-DEFINE) and their references,
// "{$NAME}", replaced in the lines that follow the definition: in URI lines,
// and in the quoted strings and hexadecimal values of tags. A reference to a
// name not defined by then, a name defined twice, an import with no
// multivariant playlist to import from or a query parameter the playlist's
// address lacks refuses the playlist, with the name in the cause.
class HlsVariables
{
public:
    // `address`: the playlist's own, whose query QUERYPARAM reads;
    // `imports`: the definitions of the multivariant playlist that led here,
    // or none when the playlist was not reached through one.
    HlsVariables(const QUrl &address, const QHash<QByteArray, QByteArray> *imports);

    // Takes the attribute list of one #EXT-X-DEFINE; empty, or why it is
    // refused.
    QString define(const QByteArray &list);
    // Replaces the references of one line (a tag, or a URI when `uri`);
    // empty, or why the line cannot be read.
    QString substitute(QByteArray &line, bool uri);

    const QHash<QByteArray, QByteArray> &values() const { return values_; }

private:
    QString replaced(QByteArray &text, int from, int to);

    QUrl address_;
    const QHash<QByteArray, QByteArray> *imports_;
    QHash<QByteArray, QByteArray> values_;
    // What the references have added to the playlist so far: a few
    // definitions referred to many times could otherwise make a playlist of
    // a few MiB into gigabytes.
    qint64 grown_ = 0;
};
