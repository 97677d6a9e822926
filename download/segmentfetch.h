#pragma once

#include "download/httpget.h"

#include <QString>
#include <QUrl>

// How one segment's fetch ended, with the attempt counter as check_down
// counts it: 1 when the first attempt or the first retry saved the segment,
// N when retry N did, 6 after six time-outs in a row.
struct SegmentResult {
    int counter = 1;
    HttpGet::Outcome outcome = HttpGet::Outcome::Failed;
    QString error;
    bool saved() const { return outcome == HttpGet::Outcome::Ok; }
};

// Saves the body of `url` into the file `fileName`, written afresh on every
// attempt. Only time-outs are retried, five times at most, with a
// "Reloading for N time(s)" line after each retry that times out.
SegmentResult fetchSegment(HttpGet &http, const QUrl &url, const QString &fileName,
                           const HttpGet::BytesWritten &progress = {});
