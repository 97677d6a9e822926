/*
 * Fetches one segment with a RetriedGet that blocks until done, handing it the file unopened and
 * maxSegmentBytes as the limit.
 */
#include "download/segmentfetch.h"

#include <QFile>

SegmentResult fetchSegment(QNetworkAccessManager *network, int timeoutMs, const MinimumSpeed &speed,
                           const QUrl &url, const QString &fileName, const RetryRule &rule)
{
    QFile file(fileName);
    RetriedGet get(network, timeoutMs, speed, rule);
    get.setWhat(QStringLiteral("分段"), true);
    return get.run(url, &file, maxSegmentBytes);
}
