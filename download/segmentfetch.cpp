#include "download/segmentfetch.h"

#include "support/console.h"

#include <QFile>

namespace
{
constexpr int maxRetries = 5;
// Far above any real segment; what is larger is a server gone wrong.
constexpr qint64 maxSegmentBytes = qint64(1) << 30;

SegmentResult attempt(HttpGet &http, const QUrl &url, const QString &fileName, int counter,
                      const HttpGet::BytesWritten &progress)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {counter, HttpGet::Outcome::Failed,
                QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString())};
    const HttpGet::Result result = http.run(url, &file, maxSegmentBytes, progress);
    // close() forgets why a write failed, so the rest is written out first.
    const bool flushed = file.flush();
    const QString why = file.errorString();
    file.close();
    if (result.outcome == HttpGet::Outcome::Ok &&
        (!flushed || file.error() != QFileDevice::NoError))
        return {counter, HttpGet::Outcome::Failed,
                QStringLiteral("cannot write %1: %2")
                    .arg(fileName, flushed ? file.errorString() : why)};
    return {counter, result.outcome, result.error};
}
} // namespace

SegmentResult fetchSegment(HttpGet &http, const QUrl &url, const QString &fileName,
                           const HttpGet::BytesWritten &progress)
{
    int counter = 1;
    SegmentResult result = attempt(http, url, fileName, counter, progress);
    if (result.outcome != HttpGet::Outcome::TimedOut)
        return result;
    while (counter <= maxRetries) {
        result = attempt(http, url, fileName, counter, progress);
        if (result.outcome != HttpGet::Outcome::TimedOut)
            return result;
        consoleLine(
            QString::fromLatin1(counter == 1 ? "Reloading for %1 time" : "Reloading for %1 times")
                .arg(counter));
        ++counter;
    }
    result.counter = counter;
    return result;
}
