#pragma once

#include "download/lessonpieces.h"
#include "download/segmentqueue.h"
#include "hls/hlsplaylist.h"
#include "mux/mp4remux.h"
#include "net/retriedget.h"
#include "support/settings.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class LessonCache;
class QNetworkAccessManager;
class VideoSink;

// Fetches one lesson end to end: play address, playlist, its AES-128 keys,
// the segments (and initialization sections) into the lesson's cache folder,
// several at once, and on into the video's sink as they arrive, each
// decrypted first (an MP4 remux, or the plain join when that is asked for),
// the record line, and the lesson's cache folder removed. A lesson that fails
// or is stopped keeps its complete segments for the next attempt, which
// fetches only the rest (see LessonCache). Progress goes to the console as
// lines.
class LessonFetch
{
public:
    // The play URL of a lesson; nullopt when the request failed or its answer
    // named none.
    using PlayLookup = std::function<std::optional<QString>(const QString &contentId)>;
    // `completed` of `count` segments are in; `bytes` of the lesson have
    // arrived so far, counting every request in flight.
    using Progress = std::function<void(int completed, int count, qint64 bytes)>;

    enum class Outcome {
        Done,      // video written and recorded
        NoPlayUrl, // three lookups without a usable play URL; nothing changed
        Failed,    // given up (logged in the grade's failure log when possible), or
                   // the video was written but the record line could not be
        Cancelled, // cancel() or the application quitting; no video, no record
    };

    // Uses the time-out, the minimum speed and the number of connections of
    // `settings`.
    LessonFetch(QNetworkAccessManager *network, const QString &root, const Settings &settings,
                PlayLookup lookup);
    ~LessonFetch();

    void setProgress(Progress progress) { progress_ = std::move(progress); }
    void setRetryRule(const RetryRule &rule);

    Outcome run(const QString &contentId, const QString &label, const QString &grade);

    // Ends a running fetch promptly: the requests in flight are aborted, and
    // neither video nor record line is written; the complete segments stay.
    void cancel();

    // Where the last run put, or would have put, its video; empty when it
    // got no further than the play address.
    const QString &videoPath() const { return videoPath_; }

private:
    // How the steps up to the named video ended, and the line that says why
    // (said only when the lesson was not cancelled).
    struct Ending {
        Outcome outcome;
        QString line = QString();
    };

    Ending fetch();
    std::optional<QString> usablePlayUrl();
    bool makeFolders();
    bool openCache(const QList<LessonPiece> &pieces);
    bool fetchKeys(const QList<LessonPiece> &pieces);
    bool settle(int index, const LessonPiece &piece);
    std::unique_ptr<VideoSink> makeSink(const QList<TsSegment> &segments) const;
    SegmentQueue::Outcome fetchSegments(const QList<LessonPiece> &pieces);
    Outcome ended(const Ending &ending);
    Outcome record();
    void fail();
    Outcome cancelled();
    void keep();
    void report(int completed, int count, qint64 bytes);

    QNetworkAccessManager *network_;
    QString root_;
    Settings settings_;
    RetryRule rule_;
    RetriedGet playlistGet_;
    PlayLookup lookup_;
    Progress progress_;
    QString contentId_;
    QString label_;
    QString grade_;
    SegmentQueue *queue_ = nullptr;
    std::unique_ptr<VideoSink> sink_;    // while the segments arrive and the video is made
    std::unique_ptr<LessonCache> cache_; // once the lesson's cache folder is open
    QString gradeDir_;
    QString videoPath_;
    QHash<QUrl, QByteArray> keys_; // AES-128 keys by address, never written anywhere
    bool cancelled_ = false;
};
