#pragma once

#include "download/httpget.h"

#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// Fetches one lesson end to end: play address, playlist, every segment into
// the cache folder, the join into one video in the grade folder, the record
// line, and the lesson's cache files removed. Progress goes to the console as lines.
class LessonFetch
{
public:
    // The play URL of a lesson; nullopt when the request failed or its answer
    // named none.
    using PlayLookup = std::function<std::optional<QString>(const QString &contentId)>;
    // Segment `segment` (from 1) of `count` is under way; `bytes` of the
    // lesson have arrived so far.
    using Progress = std::function<void(int segment, int count, qint64 bytes)>;

    enum class Outcome {
        Done,      // video written and recorded
        NoPlayUrl, // three lookups without a usable play URL; nothing changed
        Failed,    // given up (logged in the grade's failure log when possible), or
                   // the video was written but the record line could not be (also logged)
        Cancelled, // cancel() or the application quitting; no video, no record
    };

    LessonFetch(QNetworkAccessManager *network, const QString &root, int timeoutMs,
                PlayLookup lookup, const MinimumSpeed &speed = {});

    void setProgress(Progress progress) { progress_ = std::move(progress); }

    Outcome run(const QString &contentId, const QString &label, const QString &grade);

    // Ends a running fetch promptly: the running request is aborted, the
    // lesson's cache files removed, and neither video nor record line is written.
    void cancel();

private:
    std::optional<QString> usablePlayUrl(const QString &contentId);
    bool join(const QStringList &cacheFiles, const QString &videoPath);
    Outcome fail(const QString &contentId);
    Outcome cancelled();
    void report(int segment, int count, qint64 bytes);

    HttpGet http_;
    QString root_;
    PlayLookup lookup_;
    Progress progress_;
    QString cacheDir_;
    QStringList cacheNames_; // the cache files of this lesson, the only ones it removes
    QString gradeDir_;
    bool cancelled_ = false;
};
