#pragma once

#include "catalogue/lesson.h"
#include "download/lessonpieces.h"
#include "hls/playlistload.h"
#include "mux/tssegment.h"
#include "net/ratelimit.h"
#include "net/retriedget.h"
#include "support/outcome.h"
#include "support/settings.h"

#include <QBuffer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class LessonCache;
class Network;
class SegmentQueue;
class VideoSink;

// Fetches one lesson end to end, in the event loop: play address, playlist,
// its AES-128 keys, the segments (and initialization sections) into the
// lesson's cache folder, several at once, and on into the video's sink as
// they arrive, each decrypted first (an MP4 remux, or the plain join when
// that is asked for), the record line, and the lesson's cache folder removed.
// A lesson that fails or is stopped keeps its complete segments for the next
// attempt, which fetches only the rest (see LessonCache). Progress goes to
// the console as lines; a failure's cause is the last of them and comes with
// `finished`.
class LessonFetch : public QObject
{
    Q_OBJECT
public:
    // Takes the play URL of a lesson, or nothing when the request failed or
    // its answer named none. May be called at once or later.
    using PlayAnswer = std::function<void(const std::optional<QString> &url)>;
    // Asks for the play URL of a lesson and hands it to `answer`.
    using PlayLookup = std::function<void(const QString &contentId, const PlayAnswer &answer)>;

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

signals:
    // `completed` of `count` segments are in; `bytes` of the lesson have
    // arrived so far, counting every request in flight.
    void progress(int completed, int count, qint64 bytes);
    void finished(const Outcome &outcome);

private:
    void lookUp();
    void looked(const std::optional<QString> &url);
    void loaded(const PlaylistLoad &playlist);
    Outcome openCache(const QList<LessonPiece> &pieces);
    void fetchKey();
    void keyFetched(const RetriedGet::Result &result);
    void fetchSegments();
    void segmentsFetched(const Outcome &outcome);
    void videoMade(const Outcome &outcome);
    Outcome arrived(int index);
    Outcome sameEncode(int index);
    int keptBeside(int index) const;
    void startOver();
    std::unique_ptr<VideoSink> makeSink(const QList<TsSegment> &segments) const;
    // Whether the ending's lines are written already.
    enum class Said { NotYet, Already };
    void end(const Outcome &outcome, Said said = Said::NotYet);
    void ended();
    Outcome record();
    void logFailure();
    void keep();

    Network *network_;
    QString root_;
    Settings settings_;
    RateLimit ownLimit_;
    RateLimit *limit_;
    RetryRule rule_;
    RetriedGet get_; // the playlist's and the keys'
    PlaylistLoader loader_;
    PlayLookup lookup_;
    QString contentId_;
    QString label_;
    QString grade_;
    LessonFacts facts_;
    // Of this run: an answer to a lookup of an earlier one is ignored.
    int run_ = 0;
    int lookups_ = 0;
    QString playUrl_;
    QList<LessonPiece> pieces_;
    QUrl http2Url_; // the media playlist's, when it came over HTTP/2
    int nextKey_ = 0;
    QBuffer key_;
    std::unique_ptr<SegmentQueue> queue_;
    std::unique_ptr<VideoSink> sink_;    // while the segments arrive and the video is made
    std::unique_ptr<LessonCache> cache_; // once the lesson's cache folder is open
    QString gradeDir_;
    QString videoPath_;
    QHash<QUrl, QByteArray> keys_; // AES-128 keys by address, never written anywhere
    bool running_ = false;
    // The ending, once the step that decided it has returned.
    QTimer endTimer_;
    Outcome outcome_;
    Said said_ = Said::NotYet;
    bool dropPieces_ = false;
    // Whether a fresh piece was compared with a kept one, and when they
    // differ, the line that says so: the lesson starts over.
    bool encodeCompared_ = false;
    QString startOver_;
};
