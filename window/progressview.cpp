/*
 * Turns plan events into the status bar's texts and buttons and the window's title. planStarted
 * saves the title, lessonStarted and segment feed progress_ and redraw through refresh(), and
 * planEnded shows the summary and puts the title back. stopping_ lasts from the click on stop
 * until the next plan starts, and keeps refresh() from overwriting the stopping text.
 */
#include "window/progressview.h"

#include "notice/desktopnotice.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>

namespace
{
// Compact, so that the credit line keeps its room.
QToolButton *statusButton(QStatusBar *statusBar, const char *name, const QString &text,
                          const std::function<void()> &action)
{
    auto *button = new QToolButton(statusBar);
    button->setText(text);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    // The connection lasts as long as the button and the status bar, so an object captured by the
    // action must live while the button can be clicked.
    QObject::connect(button, &QToolButton::clicked, statusBar, [action] { action(); });
    return button;
}
} // namespace

ProgressView::ProgressView(QStatusBar *statusBar, Actions actions)
    : window_(statusBar->window()), bar_(new QProgressBar(statusBar)),
      label_(new QLabel(statusBar)),
      stop_(statusButton(statusBar, "stop_button", QStringLiteral("停止"),
                         [this] { stopClicked(); })),
      openFolder_(statusButton(statusBar, "open_folder_button", QStringLiteral("打开文件夹"),
                               actions.openFolder)),
      details_(statusButton(statusBar, "details_button", QStringLiteral("详情"), actions.details))
{
    // Kept rather than connected directly, because stopClicked() has to mark the stop before
    // passing it on.
    stopAction_ = std::move(actions.stop);
    bar_->setObjectName(QStringLiteral("progress_bar"));
    label_->setObjectName(QStringLiteral("progress_text"));
    // Room between the credit line and the progress text.
    label_->setContentsMargins(10, 0, 0, 0);
    bar_->setMaximumWidth(80);
    bar_->setMaximumHeight(14);
    bar_->setTextVisible(false);
    statusBar->addPermanentWidget(label_);
    statusBar->addPermanentWidget(bar_);
    bar_->setAccessibleName(QStringLiteral("下载进度"));
    statusBar->addPermanentWidget(stop_);
    statusBar->addPermanentWidget(openFolder_);
    statusBar->addPermanentWidget(details_);
    bar_->hide();
    label_->hide();
    stop_->hide();
    openFolder_->hide();
    clock_.start();
}

void ProgressView::planStarted(int lessons)
{
    running_ = true;
    stopping_ = false;
    // Read before the first refresh(); later it would already contain a percentage, which
    // planEnded would then put back as the title.
    title_ = window_->windowTitle();
    progress_.start(lessons, clock_.elapsed());
    bar_->setRange(0, 100);
    bar_->setValue(0);
    label_->setText(QStringLiteral("准备下载…"));
    bar_->show();
    label_->show();
    stop_->setEnabled(true);
    stop_->show();
    openFolder_->hide();
}

void ProgressView::lessonStarted(const QString &, const QString &)
{
    progress_.nextLesson(clock_.elapsed());
    lastShownSegment_ = -1;
    refresh();
}

void ProgressView::segment(int completed, int segments, qint64 bytes)
{
    const qint64 now = clock_.elapsed();
    // Counted on every call, even when nothing is redrawn, so skipped redraws lose no progress.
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
    stop_->hide();
    openFolder_->show();
    QString summary = progress_.summary();
    if (stopping_)
        summary = QStringLiteral("已停止，") + summary;
    if (progress_.failed() > 0)
        summary += QStringLiteral("（原因见“详情”）");
    label_->setText(summary);
    window_->setWindowTitle(title_);
    // The summary is asked for anew, so the notification carries neither the stopped prefix nor
    // the hint at the details.
    if (progress_.severalLessons())
        notifyDesktop(title_, progress_.summary());
}

void ProgressView::stopClicked()
{
    // Set before the action runs, so a plan that ends inside that call is already reported as
    // stopped.
    stopping_ = true;
    stop_->setEnabled(false);
    label_->setText(QStringLiteral("正在停止…"));
    stopAction_();
}

void ProgressView::userActed()
{
    if (running_)
        return;
    // The open-folder button stays until the next plan starts.
    bar_->hide();
    label_->hide();
}

void ProgressView::refresh()
{
    lastRefreshMs_ = clock_.elapsed();
    lastShownSegment_ = progress_.segmentNumber();
    // The plan's share, as in the title; the lesson's when the plan's size
    // is not known.
    const int percent = progress_.percent();
    // A negative percent means the plan's share is unknown; a lesson share of 0.425 then shows as
    // 42, cut rather than rounded.
    bar_->setValue(percent >= 0 ? percent : int(progress_.lessonShare() * 100));
    if (!stopping_)
        label_->setText(progress_.text());
    // Built from the saved title, not the current one, so percentages do not pile up.
    window_->setWindowTitle(titleWithPercent(title_, progress_.percent()));
}
