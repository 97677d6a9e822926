#include "download/tssink.h"

TsSink::TsSink(const QList<TsSegment> &segments, const QString &stem, Used used)
    : segments_(segments), path_(stem + QStringLiteral(".ts")), join_(path_), used_(std::move(used))
{
}

bool TsSink::open()
{
    return join_.open();
}

bool TsSink::segmentIn(int index)
{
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
