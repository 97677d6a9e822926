#pragma once

#include "download/planrun.h"
#include "support/planprogress.h"

#include <QElapsedTimer>
#include <QString>

// The progress of a plan on the command line. On a terminal one live line
// under the progress lines shows the lesson, the segment, bytes and speed;
// the progress lines are written above it. Elsewhere only the lines appear.
class TerminalProgress : public PlanObserver
{
public:
    explicit TerminalProgress(bool live);
    ~TerminalProgress() override;

    void planStarted(int lessons) override;
    void lessonStarted(const QString &contentId, const QString &label) override;
    void segment(int completed, int segments, qint64 bytes) override;
    void lessonDone(PlanProgress::Result result, const QString &videoPath) override;
    void planEnded() override;

    int failed() const { return failed_; }
    // Lessons taken up so far, skipped ones included.
    int lessons() const { return lessons_; }
    const QString &contentId() const { return contentId_; }
    QString summary() const { return progress_.summary(); }

private:
    void write(const QByteArray &bytes);
    void draw();
    void erase();

    bool live_;
    bool shown_ = false;
    PlanProgress progress_;
    QElapsedTimer clock_;
    qint64 lastDrawMs_ = -1;
    int failed_ = 0;
    int lessons_ = 0;
    QString contentId_;
};
