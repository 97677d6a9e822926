#pragma once

#include "download/planrun.h"
#include "support/planprogress.h"

#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QStatusBar;

// The progress of a running download at the right of the status bar: a bar
// for the lesson's segments and a short text. Hidden while idle; after a plan
// it shows a summary until the user's next action.
class ProgressView : public PlanObserver
{
public:
    explicit ProgressView(QStatusBar *statusBar);

    void planStarted(int lessons) override;
    void lessonStarted(const QString &contentId, const QString &label) override;
    void segment(int completed, int segments, qint64 bytes) override;
    void lessonDone(PlanProgress::Result result, const QString &videoPath) override;
    void planEnded() override;
    // Any click or key press after a plan: the summary has been seen.
    void userActed();

private:
    void refresh();

    QProgressBar *bar_;
    QLabel *label_;
    PlanProgress progress_;
    QElapsedTimer clock_;
    qint64 lastRefreshMs_ = -1;
    bool running_ = false;
};
