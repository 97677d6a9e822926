#pragma once

#include "download/planrun.h"
#include "support/planprogress.h"

#include <QElapsedTimer>
#include <functional>

class QLabel;
class QToolButton;
class QProgressBar;
class QStatusBar;
class QWidget;

// The progress of a running download at the right of the status bar: a bar
// for the plan's share (the lesson's when the plan's size is not known) and a
// short text. Hidden while idle; after a plan it shows a summary until the
// user's next action. While a plan runs the window's title begins with the
// same percentage as the bar; a plan of several lessons ends
// with a desktop notification of its summary. Beside them: "停止" while a plan
// runs, "打开文件夹" once one has ended, and "详情" always.
class ProgressView : public PlanObserver
{
public:
    struct Actions {
        std::function<void()> stop;
        std::function<void()> openFolder;
        std::function<void()> details;
    };
    ProgressView(QStatusBar *statusBar, Actions actions);

    void planStarted(int lessons) override;
    void lessonStarted(const QString &contentId, const QString &label) override;
    void segment(int completed, int segments, qint64 bytes) override;
    void lessonDone(PlanProgress::Result result, const QString &videoPath,
                    const Outcome &outcome) override;
    void planEnded() override;
    // Any click or key press after a plan: the summary has been seen.
    void userActed();

private:
    void refresh();
    void stopClicked();

    QWidget *window_;
    QProgressBar *bar_;
    QLabel *label_;
    QToolButton *stop_;
    std::function<void()> stopAction_;
    QToolButton *openFolder_;
    QToolButton *details_;
    QString title_; // the window's own title, put back when the plan ends
    PlanProgress progress_;
    QElapsedTimer clock_;
    qint64 lastRefreshMs_ = -1;
    int lastShownSegment_ = -1;
    bool running_ = false;
    bool stopping_ = false;
};
