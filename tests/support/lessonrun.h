#pragma once

#include "download/lessonfetch.h"
#include "net/retriedget.h"
#include "tests/support/awaited.h"

#include <QFile>

// One lesson fetched to its end.
inline Outcome runLesson(LessonFetch &fetch, const QString &contentId, const QString &label,
                         const QString &grade)
{
    return awaitFinished(&fetch, &LessonFetch::finished,
                         [&] { fetch.start(contentId, label, grade); });
}

// One address fetched into `file` with its retries, to the end.
inline RetriedGet::Result runGet(RetriedGet &get, const QUrl &url, QFile &file, qint64 maxBytes)
{
    return awaitFinished(&get, &RetriedGet::finished, [&] { get.start(url, &file, maxBytes); });
}
