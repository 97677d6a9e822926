#pragma once

#include "catalogue/lesson.h"
#include "download/lessonkeys.h"
#include "download/lessonpieces.h"
#include "download/lessonsegments.h"
#include "download/lessonstep.h"
#include "download/playaddress.h"
#include "hls/playlistload.h"
#include "net/ratelimit.h"
#include "net/retriedget.h"
#include "support/outcome.h"
#include "support/settings.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class LessonCache;
class Network;
class VideoSink;

// Fetches one lesson end to end, in the event loop: play address, playlist,
// its AES-128 keys, the segments (and initialization sections) into the
// lesson's cache folder, several at once, and on into the video's sink as
// they arrive, each decrypted first (an MP4 remux, or the plain join when
// that is asked for), the record line, and the lesson's cache folder removed.
// A lesson that fails or is cancelled keeps its complete segments for the
// next attempt, which fetches only the rest (see LessonCache). Progress goes
// to the console as lines; a failure's cause is the last of them and comes
// with `finished`.
//
// Each step (LessonStep) is an object of its own that reports once; the
// fetch starts one, takes its report and starts the next, and step() says
// which one runs.
class LessonFetch : public QObject
{
    Q_OBJECT
public:
    using PlayAnswer = PlayAddressLookup::Answer;
    using PlayLookup = PlayAddressLookup::Lookup;

    // Uses the time-out, the minimum speed and the number of connections of
    // `settings`. Transfers share `limit` when it is given (it outlives the
    // fetch), else a limit of their own at the rate of `settings`.
    LessonFetch(Network *network, const QString &root, const Settings &settings, PlayLookup lookup,
                RateLimit *limit = nullptr);
    ~LessonFetch() override;

    void setRetryRule(const RetryRule &rule);

    // `finished` is emitted once, later, from the event loop: done (video
    // written and recorded), failed (given up, logged in the grade's failure
    // log when possible; or the video was written but the record line could
    // not be), or cancelled (no video, no record). An MP4 video says what
    // `facts` tell of the lesson.
    void start(const QString &contentId, const QString &label, const QString &grade,
               const LessonFacts &facts = {});

    // Ends a running fetch promptly: the requests in flight are aborted, and
    // neither video nor record line is written; the complete segments stay.
    // `finished` follows, cancelled, from the event loop.
    void cancel();

    // Where the last run put, or would have put, its video; empty when it
    // got no further than the play address.
    const QString &videoPath() const { return videoPath_; }
    LessonStep step() const { return step_; }

signals:
    // `completed` of `count` segments are in; `bytes` of the lesson have
    // arrived so far, counting every request in flight.
    void progress(int completed, int count, qint64 bytes);
    void finished(const Outcome &outcome);

private:
    // What start() was given.
    struct Lesson {
        QString contentId;
        QString label;
        QString grade;
        LessonFacts facts;
    };
    // Whether the ending's lines are written already.
    enum class Said { NotYet, Already };

    bool takes(LessonStep step, const Outcome &outcome) const;
    void addressFound(const PlayAddress &address);
    void loaded(const PlaylistLoad &playlist);
    Outcome openCache();
    void fetchKeys();
    void keysFetched(const Outcome &outcome);
    void fetchSegments();
    Outcome roomForKeptPieces() const;
    Outcome openSink();
    void segmentsFetched(const SegmentsReport &report);
    void startOver(const QString &why);
    void refetch(int index, const QString &why);
    void videoMade(const Outcome &outcome);
    void end(const Outcome &outcome, Said said = Said::NotYet);
    void ended();
    Outcome record();
    void logFailure();
    void keep();

    QString root_;
    Settings settings_;
    RateLimit ownLimit_;
    // The steps, in their order; the video's sink is made for each lesson.
    PlayAddressLookup address_;
    PlaylistLoader playlist_;
    LessonKeys keys_;
    LessonSegments segments_;
    std::unique_ptr<VideoSink> sink_;
    LessonStep step_ = LessonStep::Idle;
    Lesson lesson_;
    // What the steps hand on.
    QString playUrl_;
    QList<LessonPiece> pieces_;
    QUrl http2Url_;                      // the media playlist's, when it came over HTTP/2
    std::unique_ptr<LessonCache> cache_; // once the lesson's cache folder is open
    QString gradeDir_;
    QString videoPath_;
    // The ending, once the step that decided it has returned.
    QTimer endTimer_;
    Outcome outcome_;
    Said said_ = Said::NotYet;
    bool dropPieces_ = false;
    bool refetched_ = false; // a piece at fault was fetched again
};
