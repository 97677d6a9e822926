#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What a video says of itself: each tag by its libav name (title, artist,
// album, ...) with its text, written into the file as UTF-8 as it stands.
using VideoTags = QList<QPair<QByteArray, QString>>;
