#include "download/tssink.h"

#include "mux/segmentstream.h"

#include <QFile>

TsSink::TsSink(const QList<TsSegment> &segments, const QString &stem, Used used)
    : segments_(segments), stem_(stem), path_(stem + QStringLiteral(".ts")), join_(path_),
      used_(std::move(used))
{
}

bool TsSink::open()
{
    return join_.open();
}

bool TsSink::segmentIn(int index)
{
    if (index == 0)
        nameAfterContent();
    if (!join_.add(index, segments_.at(index).path))
        return false;
    // What the video holds already leaves the disk, mostly before it is ever
    // written out, and a lesson needs room for one copy only.
    for (; usedUpTo_ < join_.appended(); ++usedUpTo_)
        used_(usedUpTo_);
    return true;
}

bool TsSink::finish()
{
    return join_.commit();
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
