#pragma once

#include "support/outcome.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

// Where a lesson's HLS playlist is, or why there is none.
struct PlayAddress {
    Outcome outcome;
    QString url;
};

// The play address of a lesson, asked of the portal up to three times until
// an answer names a URL of an HLS playlist (".mp4.m3u8").
class PlayAddressLookup : public QObject
{
    Q_OBJECT
public:
    // Takes the play URL of a lesson, or nothing when the request failed or
    // its answer named none. May be called at once or later.
    using Answer = std::function<void(const std::optional<QString> &url)>;
    // Asks for the play URL of a lesson and hands it to `answer`.
    using Lookup = std::function<void(const QString &contentId, const Answer &answer)>;

    explicit PlayAddressLookup(Lookup lookup);

    // `finished` is emitted once, later, from the event loop.
    void start(const QString &contentId);
    // Ends the lookup at once: an answer still to come is ignored, and
    // `finished` follows, cancelled. Nothing when no lookup runs.
    void cancel();

signals:
    void finished(const PlayAddress &address);

private:
    void ask();
    void answered(const std::optional<QString> &url);
    void finish(const PlayAddress &address);

    Lookup lookup_;
    QString contentId_;
    // Of this lookup: an answer to one that was cancelled is ignored.
    int run_ = 0;
    int asked_ = 0;
    bool running_ = false;
    // A cancel's report, from the event loop.
    QTimer cancelled_;
};
