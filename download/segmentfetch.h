#pragma once

#include "net/retriedget.h"

#include <QString>
#include <QUrl>

using SegmentResult = RetriedGet::Result;

// Far above any real segment; what is larger is a server gone wrong.
constexpr qint64 maxSegmentBytes = qint64(1) << 30;

// Saves the body of `url` into the file `fileName`, written afresh on every
// attempt, with the retries and lines of RetriedGet. Runs to its end inside a
// local event loop.
SegmentResult fetchSegment(QNetworkAccessManager *network, int timeoutMs, const MinimumSpeed &speed,
                           const QUrl &url, const QString &fileName, const RetryRule &rule = {});
