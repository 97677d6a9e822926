#pragma once

#include "mux/videofile.h"
#include "support/outcome.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <atomic>

class QFile;

// The video made of a lesson's cache files in playlist order, byte for byte.
// Segments are handed in as they arrive, in any order; each is appended as
// soon as every segment before it is in, so that little is left to do when
// the last one arrives. The video appears under its name only at commit();
// until then an earlier file of that name stays as it was, a link at that
// name is replaced rather than written through, and a join that is dropped
// leaves nothing. Each step reports with an Outcome: a failure's cause is a
// console line naming the file that could not be read or written.
class SegmentJoin
{
public:
    // `tag`: see VideoFile::open.
    explicit SegmentJoin(const QString &videoPath, const QString &tag = QString());

    // Makes the video's temporary file; fails when it cannot be written.
    Outcome open();
    // The cache file of segment `index` (from 0) is complete: it and those
    // that waited for it are appended.
    Outcome add(int index, const QString &cacheFile);
    // Every segment was added: the video takes its name once `check` has
    // passed (see VideoFile::commit). Fails when one is missing.
    Outcome commit(const VideoFile::Check &check = {});
    // The name the video takes at commit(), when another than the first.
    void setPath(const QString &videoPath) { path_ = videoPath; }

    // Segments appended so far, the first `appended()` of the playlist.
    int appended() const { return next_; }

    // Copies through a buffer even where the system copies between files
    // itself (on Linux, copy_file_range, which also lets file systems that
    // share blocks do so).
    void setBufferedCopy(bool buffered) { kernelCopy_ = !buffered; }
    // Once `stop` is set (from any thread), a copy under way ends within a
    // few megabytes and the step is cancelled.
    void setStop(const std::atomic<bool> *stop) { stop_ = stop; }

private:
    Outcome append(const QString &cacheFile);
    Outcome copy(const QString &cacheFile);
    void startWriteback(qint64 offset, qint64 length);
    Outcome copyInKernel(int from, qint64 size, qint64 *copied);
    Outcome copyBuffered(QFile &segment);
    Outcome writeFailed(const QString &why);

    bool stopped() const;
    static Outcome unreadable(const QFile &segment);

    QString path_;
    QString tag_;
    VideoFile video_;
    QMap<int, QString> waiting_; // arrived ahead of their turn
    int next_ = 0;
    qint64 size_ = 0;
    bool kernelCopy_ = true;
    const std::atomic<bool> *stop_ = nullptr;
    QByteArray buffer_;
};
