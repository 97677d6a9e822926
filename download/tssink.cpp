#include "download/tssink.h"

#include "mux/segmentstream.h"

#include <QFile>

TsSink::TsSink(const QList<TsSegment> &segments, const QString &stem, const QString &tag)
    : segments_(segments), stem_(stem), path_(stem + QStringLiteral(".ts")), join_(path_, tag)
{
}

Outcome TsSink::open()
{
    return join_.open();
}

Outcome TsSink::segmentIn(int index)
{
    if (index == 0)
        nameAfterContent();
    return join_.add(index, segments_.at(index).path);
}

// What is left to join is little: the last segments, at most. The video is
// proven before it takes its name.
void TsSink::finish()
{
    const VideoContainer container =
        path_.endsWith(QLatin1String(".mp4")) ? VideoContainer::Mp4 : VideoContainer::Ts;
    report(join_.commit(proofOf(container, segments_)));
}

// fMP4 segments, their initialization section first, joined make a
// fragmented MP4 file, named as one.
void TsSink::nameAfterContent()
{
    QFile first(segments_.at(0).path);
    if (!first.open(QIODevice::ReadOnly) ||
        SegmentStream::kindOf(first) != SegmentStream::Kind::Fmp4)
        return;
    path_ = stem_ + QStringLiteral(".mp4");
    join_.setPath(path_);
}
