#include "window/progressview.h"

#include "window/desktopnotice.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

ProgressView::ProgressView(QStatusBar *statusBar)
    : window_(statusBar->window()), bar_(new QProgressBar(statusBar)), label_(new QLabel(statusBar))
{
    bar_->setObjectName(QStringLiteral("progress_bar"));
    label_->setObjectName(QStringLiteral("progress_text"));
    // Room between the credit line and the progress text.
    label_->setContentsMargins(10, 0, 0, 0);
    bar_->setMaximumWidth(80);
    bar_->setMaximumHeight(14);
    bar_->setTextVisible(false);
    statusBar->addPermanentWidget(label_);
    statusBar->addPermanentWidget(bar_);
    bar_->hide();
    label_->hide();
    clock_.start();
}

void ProgressView::planStarted(int lessons)
{
    running_ = true;
    title_ = window_->windowTitle();
    progress_.start(lessons, clock_.elapsed());
    bar_->setRange(0, 1);
    bar_->setValue(0);
    label_->setText(QStringLiteral("准备下载…"));
    bar_->show();
    label_->show();
}

void ProgressView::lessonStarted(const QString &, const QString &)
{
    progress_.nextLesson(clock_.elapsed());
    lastShownSegment_ = -1;
    bar_->setRange(0, 1);
    bar_->setValue(0);
    refresh();
}

void ProgressView::segment(int completed, int segments, qint64 bytes)
{
    const qint64 now = clock_.elapsed();
    progress_.segment(completed, segments, bytes, now);
    // A segment that came in always shows on the bar.
    if (completed != lastShownSegment_ ||
        PlanProgress::showSegmentNow(now, lastRefreshMs_, completed, segments))
        refresh();
}

void ProgressView::lessonDone(PlanProgress::Result result, const QString &, const Outcome &)
{
    progress_.lessonDone(result);
}

void ProgressView::planEnded()
{
    running_ = false;
    bar_->hide();
    label_->setText(progress_.summary());
    window_->setWindowTitle(title_);
    if (progress_.severalLessons())
        notifyDesktop(title_, progress_.summary());
}

void ProgressView::userActed()
{
    if (running_)
        return;
    bar_->hide();
    label_->hide();
}

void ProgressView::refresh()
{
    lastRefreshMs_ = clock_.elapsed();
    lastShownSegment_ = progress_.segmentNumber();
    if (progress_.segmentCount() > 0) {
        bar_->setRange(0, progress_.segmentCount());
        bar_->setValue(progress_.segmentNumber());
    }
    label_->setText(progress_.text());
    window_->setWindowTitle(titleWithPercent(title_, progress_.percent()));
}
