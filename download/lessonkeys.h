#pragma once

#include "download/lessonpieces.h"
#include "net/retriedget.h"
#include "support/outcome.h"

#include <QBuffer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

class LessonCache;

// The AES-128 keys of a lesson's pieces still missing, each address fetched
// once and kept in memory only, never written anywhere.
class LessonKeys : public QObject
{
    Q_OBJECT
public:
    // Each key request has the time-out and the minimum speed given;
    // `limit`, when given, is shared with other requests and outlives this.
    LessonKeys(Network *network, int timeoutMs, const MinimumSpeed &speed,
               RateLimit *limit = nullptr);

    void setRetryRule(const RetryRule &rule) { get_.setRule(rule); }

    // Fetches the key of each encrypted piece that `cache` does not hold
    // complete, but none it holds already: a lesson that starts over asks
    // for no key twice. `finished` is emitted once, later, from the event
    // loop.
    void start(const QList<LessonPiece> &pieces, const LessonCache &cache);
    // Ends the fetch at once; `finished` follows, cancelled. Nothing when no
    // fetch runs.
    void cancel();
    // The keys of another lesson go.
    void forget() { keys_.clear(); }

    // The keys held, by address.
    const QHash<QUrl, QByteArray> &keys() const { return keys_; }

signals:
    void finished(const Outcome &outcome);

private:
    void next();
    void fetched(const RetriedGet::Result &result);
    void finish(const Outcome &outcome);

    RetriedGet get_;
    QBuffer key_;
    QList<QUrl> wanted_; // in the order of the pieces
    QHash<QUrl, QByteArray> keys_;
    bool running_ = false;
    // The report, from the event loop once the step that made it has returned.
    QTimer report_;
    Outcome outcome_;
};
