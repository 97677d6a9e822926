#pragma once

#include <QString>
#include <QtGlobal>

// What a running download plan has done so far, and how it is told to the
// user: which lesson, which segment, bytes and speed; at the end a summary.
class PlanProgress
{
public:
    // Planned: a dry run would fetch the lesson.
    enum class Result { Fetched, Skipped, Failed, Planned };

    // A plan begins; `lessons` is its size, or 0 when it is not known ahead.
    void start(int lessons, qint64 nowMs);
    // The next lesson of the plan is taken up.
    void nextLesson(qint64 nowMs);
    // `completed` of the current lesson's `segments` segments are in and
    // `bytes` of the lesson have arrived, counting every request in flight.
    void segment(int completed, int segments, qint64 bytes, qint64 nowMs);
    void lessonDone(Result result);
    // Whether a segment update is shown now: a few a second look alive and
    // stay cheap on the loop; the lesson's last segment is shown whenever it
    // comes.
    static bool showSegmentNow(qint64 nowMs, qint64 lastShownMs, int completed, int segments);

    int segmentNumber() const { return segment_; }
    int segmentCount() const { return segments_; }
    // Bytes per second over the last few seconds of the lesson.
    qint64 speed() const { return speed_; }
    int fetched() const { return fetched_; }
    int skipped() const { return skipped_; }
    int failed() const { return failed_; }
    int planned() const { return planned_; }
    // Milliseconds until the lesson's segments are in: the lesson's expected
    // size less the bytes seen, at the speed; -1 while there is nothing to
    // tell from, or the bytes have passed the estimate. At a steady speed it
    // only falls.
    qint64 timeLeftMs() const;
    // The running lesson's share done, 0 to 1: its bytes of its expected size.
    double lessonShare() const;
    // The plan's share done, 0 to 100, the running lesson counted by
    // lessonShare(); -1 when the plan's size is not known.
    int percent() const;
    // More than one lesson was taken up.
    bool severalLessons() const { return lesson_ > 1; }

    QString text() const;
    QString summary() const;

private:
    int total_ = 0;
    int lesson_ = 0;
    int segment_ = 0;
    int segments_ = 0;
    qint64 bytes_ = 0;
    // The lesson's expected size, 0 before a segment is in. Each segment that
    // comes in gives the average so far (the bytes seen then, which include
    // what was on its way of the others, so it leans high); the estimate
    // keeps the least of them, so that it never grows and the time left
    // never rises at a steady speed.
    qint64 expected_ = 0;
    qint64 speed_ = 0;
    qint64 sampleMs_ = 0;
    qint64 sampleBytes_ = 0;
    int fetched_ = 0;
    int skipped_ = 0;
    int failed_ = 0;
    int planned_ = 0;
    bool inLesson_ = false;
};

// "1.5 MB", "820 KB", "12 B".
QString byteSize(qint64 bytes);
// "1小时05分", "3分07秒", "12秒".
QString durationText(qint64 ms);
// The window's title while a plan runs: its percentage first, when known.
QString titleWithPercent(const QString &title, int percent);
