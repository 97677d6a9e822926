#include "download/mp4sink.h"

#include "mux/segmentjoin.h"
#include "net/localwait.h"
#include "support/console.h"

#include <QCoreApplication>

Mp4Sink::Mp4Sink(const QList<TsSegment> &segments, const QString &videoPath)
    : segments_(segments), videoPath_(videoPath), video_(videoPath)
{
}

Mp4Sink::~Mp4Sink() = default;

bool Mp4Sink::open()
{
    if (!video_.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("无法写入文件：") + videoPath_ + QStringLiteral("：") +
                 video_.errorString();
        return false;
    }
    remux_ = std::make_unique<Mp4Remux>(segments_, &video_);
    return true;
}

bool Mp4Sink::segmentIn(int index)
{
    remux_->segmentIn(index);
    return true;
}

bool Mp4Sink::finish()
{
    consoleLine(QStringLiteral("视频写为MP4格式..."));
    if (remuxed())
        return true;
    return !abandoned_ && joinAll();
}

void Mp4Sink::abandon()
{
    abandoned_ = true;
    if (remux_)
        remux_->stop();
}

// Waits for the remux, the rest of the program going on meanwhile. When the
// MP4 file cannot be had, a line says why (unless abandoned).
bool Mp4Sink::remuxed()
{
    if (!remux_->isDone()) {
        LocalWait wait(LocalWait::Input::Passes);
        const QMetaObject::Connection finished =
            QObject::connect(remux_.get(), &Mp4Remux::finished, [&wait] { wait.end(); });
        const bool waited = wait.exec();
        QObject::disconnect(finished);
        if (!waited) // the application is quitting
            abandon();
    }
    if (abandoned_)
        return false;
    QString reason = remux_->reason();
    remux_.reset();
    if (reason.isEmpty() && video_.commit())
        return true;
    if (reason.isEmpty())
        reason =
            QStringLiteral("无法写入视频文件 %1（系统：%2）").arg(videoPath_, video_.errorString());
    video_.cancelWriting();
    consoleLine(QStringLiteral("无法写为MP4，视频按TS格式保存：") + reason, ConsoleKind::Problem);
    return false;
}

// Joins every cache file, in playlist order, under the video's name.
bool Mp4Sink::joinAll()
{
    SegmentJoin join(videoPath_);
    bool joined = join.open();
    for (int k = 0; joined && k < segments_.size(); ++k) {
        joined = join.add(k, segments_.at(k).path);
        QCoreApplication::processEvents();
        if (abandoned_)
            return false;
    }
    if (joined && join.commit())
        return true;
    error_ = join.error();
    return false;
}
