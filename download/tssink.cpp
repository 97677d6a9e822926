#include "download/tssink.h"

#include "mux/segmentstream.h"

#include <QFile>

TsSink::TsSink(const QList<TsSegment> &segments, const QString &stem, const QString &tag)
    : segments_(segments), stem_(stem), path_(stem + QStringLiteral(".ts")), join_(path_, tag)
{
}

bool TsSink::open()
{
    return took(join_.open());
}

bool TsSink::segmentIn(int index)
{
    if (index == 0)
        nameAfterContent();
    return took(join_.add(index, segments_.at(index).path));
}

bool TsSink::finish()
{
    return took(join_.commit());
}

// Keeps the cause of a failed step for error().
bool TsSink::took(const Outcome &step)
{
    if (step.failed())
        error_ = step.cause;
    return step.ok();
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
