/*
 * Works out the decoding times of samples in a fragmented MP4 file without reading their media.
 * The top-level boxes are listed by their headers, the index gives each track's timescale and
 * default duration, and the fragment headers are then walked in file order. A clock for each track
 * runs on from one fragment to the next, so a single walk must see them in sequence. Damage and
 * unknown tracks are noted by fragment number in the result instead of ending the walk.
 */
#include "mux/fragmenttimes.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

namespace
{
// An index or a fragment header larger than this is no lesson's.
constexpr qint64 maxHeaderBox = 64 << 20;

// Offsets count from the start of whatever was scanned: the file for top-level boxes, the loaded
// bytes for nested ones. An empty type means that no box was found.
struct Box {
    QByteArray type;
    qint64 body = 0; // where its content starts
    qint64 end = 0;
};

// Gives 0 instead of reading past the end, so callers can look at truncated data without a check
// of their own.
quint32 be32(const QByteArray &data, qint64 at)
{
    return at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at) : 0;
}

quint64 be64(const QByteArray &data, qint64 at)
{
    return at + 8 <= data.size() ? qFromBigEndian<quint64>(data.constData() + at) : 0;
}

// The boxes of `data` in [from, to); false when one runs past `to`.
bool children(const QByteArray &data, qint64 from, qint64 to, QVector<Box> *boxes)
{
    while (from + 8 <= to) {
        qint64 size = be32(data, from);
        qint64 body = from + 8;
        // A size of 1 says that a 64-bit size follows the type, making the header 16 bytes; 0 says
        // that the box fills the rest. An ordinary box at 100 with size 24 has its content at 108
        // and its end at 124.
        if (size == 1) {
            size = qint64(be64(data, from + 8));
            body += 8;
        } else if (size == 0) {
            size = to - from;
        }
        // A size smaller than its own header, or a 64-bit one that became negative, is refused, so
        // each round moves forward. Comparing with the room left avoids an overflow in from +
        // size.
        if (size < body - from || size > to - from)
            return false;
        boxes->append(Box{data.mid(from + 4, 4), body, from + size});
        from += size;
    }
    // One to seven bytes left over are too few for a header and also count as damage. The boxes
    // already found stay in the list.
    return from == to;
}

// The top-level boxes of the file, by their headers alone; false when they
// stop before its end.
bool topLevel(QFile &file, QVector<Box> *boxes)
{
    const qint64 size = file.size();
    for (qint64 at = 0; at < size;) {
        if (!file.seek(at))
            return false;
        // Enough for either kind of header. The last box of a file may have only 8 bytes; a 64-bit
        // size cut short reads as 0 and is refused below.
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return false;
        qint64 length = be32(head, 0);
        qint64 body = at + 8;
        if (length == 1) {
            length = qint64(be64(head, 8));
            body += 8;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < body - at || length > size - at)
            return false;
        boxes->append(Box{head.mid(4, 4), body, at + length});
        at += length;
    }
    return true;
}

// Offsets in the returned bytes start at 0. A default Box has no length, so a missing index gives
// empty bytes.
QByteArray contentOf(QFile &file, const Box &box)
{
    if (box.end - box.body > maxHeaderBox || !file.seek(box.body))
        return QByteArray();
    return file.read(box.end - box.body);
}

// The first box of `type` among the boxes of `data` in [from, to).
Box childOf(const QByteArray &data, qint64 from, qint64 to, const char *type)
{
    QVector<Box> boxes;
    children(data, from, to, &boxes);
    for (const Box &box : boxes) {
        if (box.type == type)
            return box;
    }
    return Box();
}

// The seconds of one tick of each track's timescale, by track ID, from the
// index's tkhd and mdhd boxes.
QHash<quint32, double> unitsOf(const QByteArray &moov)
{
    QHash<quint32, double> units;
    QVector<Box> boxes;
    children(moov, 0, moov.size(), &boxes);
    for (const Box &trak : boxes) {
        if (trak.type != "trak")
            continue;
        const Box tkhd = childOf(moov, trak.body, trak.end, "tkhd");
        const Box mdia = childOf(moov, trak.body, trak.end, "mdia");
        // Without an mdia box the range is 0 to 0, and the search finds nothing.
        const Box mdhd = childOf(moov, mdia.body, mdia.end, "mdhd");
        if (tkhd.type.isEmpty() || mdhd.type.isEmpty())
            continue;
        // Version 1 boxes have 64-bit times before the fields read here.
        const quint32 track = be32(moov, tkhd.body + (moov.at(tkhd.body) == 1 ? 20 : 12));
        // Version 0 has 4 bytes of version and flags and two 4-byte times before this field, 12 in
        // all; version 1 has 4 + 8 + 8 = 20. A timescale of 0 leaves the track out, which also
        // avoids a division by zero.
        const quint32 scale = be32(moov, mdhd.body + (moov.at(mdhd.body) == 1 ? 20 : 12));
        if (scale > 0)
            units.insert(track, 1.0 / scale);
    }
    return units;
}

// The default sample duration of each track, from the index's trex boxes.
QHash<quint32, quint32> defaultDurations(const QByteArray &moov)
{
    QHash<quint32, quint32> durations;
    QVector<Box> boxes;
    children(moov, 0, moov.size(), &boxes);
    for (const Box &box : boxes) {
        if (box.type != "mvex")
            continue;
        QVector<Box> extends;
        children(moov, box.body, box.end, &extends);
        // In trex the track ID follows 4 bytes of version and flags; the sample description index
        // at 8 is skipped to reach the duration at 12.
        for (const Box &trex : extends) {
            if (trex.type == "trex")
                durations.insert(be32(moov, trex.body + 4), be32(moov, trex.body + 12));
        }
    }
    return durations;
}

class FragmentWalk
{
public:
    FragmentWalk(const QHash<quint32, double> &units, const QHash<quint32, quint32> &defaults,
                 FragmentTimes *times)
        : units_(units), defaults_(defaults), times_(times)
    {
    }

    void fragment(const QByteArray &moof, int number)
    {
        QVector<Box> boxes;
        if (!children(moof, 0, moof.size(), &boxes))
            broken(number);
        for (const Box &box : boxes) {
            if (box.type == "traf")
                trackFragment(moof, box, number);
        }
    }

private:
    void trackFragment(const QByteArray &moof, const Box &traf, int number)
    {
        QVector<Box> boxes;
        if (!children(moof, traf.body, traf.end, &boxes))
            broken(number);
        // Both are set by tfhd and used by the tfdt and trun boxes after it, so they hold for this
        // one traf.
        quint32 track = 0;
        quint32 duration = 0;
        for (const Box &box : boxes) {
            if (box.type == "tfhd") {
                const quint32 flags = be32(moof, box.body) & 0xffffff;
                track = be32(moof, box.body + 4);
                // Optional fields are present only when flagged: 8 bytes of base offset, then 4 of
                // description index. With flags 0x0a the duration is therefore at body + 12.
                qint64 at = box.body + 8 + (flags & 0x01 ? 8 : 0) + (flags & 0x02 ? 4 : 0);
                duration = flags & 0x08 ? be32(moof, at) : defaults_.value(track);
                if (!units_.contains(track) && times_->strangerAt < 0) {
                    times_->strangerAt = number;
                    times_->stranger = track;
                }
            } else if (box.type == "tfdt" && units_.contains(track)) {
                // Sets the track's clock anew. A fragment without tfdt goes on from where the
                // previous one left it.
                ends_[track] =
                    moof.at(box.body) == 1 ? be64(moof, box.body + 4) : be32(moof, box.body + 4);
            } else if (box.type == "trun" && units_.contains(track) &&
                       !run(moof, box, track, duration)) {
                broken(number);
            }
        }
    }

    void broken(int number)
    {
        if (times_->brokenAt < 0)
            times_->brokenAt = number;
    }

    // False when the samples run past the box.
    bool run(const QByteArray &moof, const Box &trun, quint32 track, quint32 duration)
    {
        const quint32 flags = be32(moof, trun.body) & 0xffffff;
        const quint32 samples = be32(moof, trun.body + 4);
        qint64 at = trun.body + 8 + (flags & 0x01 ? 4 : 0) + (flags & 0x04 ? 4 : 0);
        // Each flagged field takes 4 bytes per sample, with the duration first when present. Flags
        // 0x301 give two fields, so 10 samples need 80 bytes after the data offset.
        const int fields =
            bool(flags & 0x100) + bool(flags & 0x200) + bool(flags & 0x400) + bool(flags & 0x800);
        // Computed in 64 bits, as the sample count may use all 32. Checked before the loop, so a
        // refused run adds no times.
        if (at + qint64(samples) * fields * 4 > trun.end)
            return false;
        const double unit = units_.value(track);
        QVector<double> &times = times_->times[track];
        quint64 &dts = ends_[track];
        for (quint32 k = 0; k < samples; ++k) {
            // The clock stays in whole ticks and is converted only here, so rounding does not
            // build up. From 180000 at 90000 ticks a second, two samples of 3000 give 2.0 and
            // about 2.033, and leave 186000.
            times.append(double(dts) * unit);
            dts += flags & 0x100 ? be32(moof, at) : duration;
            at += fields * 4;
        }
        return true;
    }

    // Held by value, because readFragmentTimes passes temporaries.
    const QHash<quint32, double> units_;
    const QHash<quint32, quint32> defaults_;
    FragmentTimes *times_;
    QHash<quint32, quint64> ends_; // the decoding time after each track's last sample
};
} // namespace

FragmentTimes readFragmentTimes(QFile &file)
{
    FragmentTimes times;
    QVector<Box> boxes;
    // Boxes before the damage are kept, so a file with three moof boxes and then stray bytes gives
    // 3 as its broken fragment.
    const bool whole = topLevel(file, &boxes);
    Box index;
    for (const Box &box : boxes) {
        times.fragmented = times.fragmented || box.type == "moof";
        if (box.type == "moov")
            index = box;
    }
    times.indexed = !index.type.isEmpty();
    // A file without fragments has its sample times in the index, so no walk is needed.
    if (!times.fragmented)
        return times;
    // Bytes after the last fragment that are no box.
    if (!whole)
        times.brokenAt = int(std::count_if(boxes.cbegin(), boxes.cend(),
                                           [](const Box &box) { return box.type == "moof"; }));
    const QByteArray moov = contentOf(file, index);
    FragmentWalk walk(unitsOf(moov), defaultDurations(moov), &times);
    int number = 0;
    for (const Box &box : boxes) {
        if (box.type == "moof")
            walk.fragment(contentOf(file, box), number++);
    }
    return times;
}
