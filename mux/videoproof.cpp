#include "mux/videoproof.h"

#include "mux/tspacket.h"
#include "mux/videoreadback.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace
{
// Each encode of a lesson may start or end up to this far from its playlist
// times (a frame or a sound frame more or less at each end, and the rounding
// of #EXTINF).
constexpr double slackPerEncode = 0.5;

QString seconds(double value)
{
    return QString::number(value, 'f', 1);
}

QString kindOf(bool video)
{
    return video ? QStringLiteral("视频") : QStringLiteral("音频");
}

// "第3段" for a segment from 0.
QString segmentWord(int segment)
{
    return segment >= 0 ? QStringLiteral("第%1段").arg(segment + 1) : QStringLiteral("文件中");
}

VideoProof streamsDiffer(bool video, int found, int expected)
{
    const QString kind = kindOf(video);
    if (found == 0)
        return unproven(QStringLiteral("没有%1，第一个分段有%2路").arg(kind).arg(expected));
    return unproven(
        QStringLiteral("有%1路%2，第一个分段有%3路").arg(found).arg(kind).arg(expected));
}

// How long a run of timestamps plays: from its first to its last, and as
// long again as an average step for the last sample.
double runLength(double first, double last, int count)
{
    return count > 1 ? (last - first) * count / (count - 1) : 0;
}

// The middle one of the steps between the timestamps.
double usualStep(const QVector<double> &times)
{
    QVector<double> steps;
    steps.reserve(times.size());
    for (int k = 1; k < times.size(); ++k)
        steps << times.at(k) - times.at(k - 1);
    if (steps.isEmpty())
        return 0;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps.at(steps.size() / 2);
}

// One track's timestamps: forward only, but for one restart at each new
// encode, no gap longer than the longest segment, and as long in all as the
// playlist within the slack of its encodes.
VideoProof checkTrack(const TrackTimes &track, const LessonTime &time)
{
    const QString kind = kindOf(track.video);
    const QVector<double> &times = track.times;
    if (times.isEmpty())
        return unproven(QStringLiteral("%1轨道是空的").arg(kind));
    int restarts = 0;
    double played = 0; // by the runs before the current one
    double first = times.first();
    double last = first;
    int count = 1;
    const double usual = usualStep(times);
    // Samples pushed onto each other: more of them than the time holds, as
    // when a second stream went into this track, which crowds every other
    // sample. The sound frames of one PES that came with one timestamp are
    // set a tick apart by the remux: a dozen or so.
    const int crowdedAtMost = std::max(16, int(times.size() / 50));
    int crowded = 0;
    for (int k = 1; k < times.size(); ++k) {
        const double step = times.at(k) - last;
        if (track.evenSteps && step > 0 && step < usual / 2 && ++crowded > crowdedAtMost) {
            const int segment = time.segmentAt(played + last - first);
            return unproven(QStringLiteral("%1在%2起时间戳挤在一起（相隔%3毫秒，平常%4毫秒），"
                                           "不是一路连续的%1")
                                .arg(kind, segmentWord(segment))
                                .arg(qRound(step * 1000))
                                .arg(qRound(usual * 1000)),
                            segment);
        }
        const bool back = step <= 0;
        // A PES of sound frames may play longer than a very short segment.
        const bool gap = time.longest() > 0 && step > std::max(time.longest(), 1.0) + 1e-3;
        if (back || gap) {
            if (restarts < time.discontinuities()) {
                ++restarts;
                played += runLength(first, last, count);
                first = last = times.at(k);
                count = 1;
                continue;
            }
            const double at = played + last - first;
            if (back) {
                // The sample that went back is the first of its segment.
                int segment =
                    track.offsets.isEmpty() ? -1 : time.segmentAtByte(track.offsets.at(k));
                if (segment < 0)
                    segment = time.segmentAt(at + 1.5 * usual);
                return unproven(QStringLiteral("%1的时间戳在%2倒退了%3秒")
                                    .arg(kind, segmentWord(segment), seconds(-step)),
                                segment);
            }
            const int segment = time.segmentAt(at + step / 2);
            return unproven(QStringLiteral("%1在%2中断了%3秒，长于一个分段")
                                .arg(kind, segmentWord(segment), seconds(step)),
                            segment);
        }
        last = times.at(k);
        ++count;
    }
    played += runLength(first, last, count);
    if (time.total() <= 0)
        return {};
    const double slack = slackPerEncode * (1 + time.discontinuities());
    if (played < time.total() - slack) {
        const int segment = time.segmentAt(played + slack / 2);
        return unproven(
            QStringLiteral("%1只有%2秒，播放列表共%3秒（%4起缺失）")
                .arg(kind, seconds(played), seconds(time.total()), segmentWord(segment)),
            segment);
    }
    if (played > time.total() + slack)
        return unproven(QStringLiteral("%1有%2秒，播放列表只有%3秒")
                            .arg(kind, seconds(played), seconds(time.total())));
    return {};
}
} // namespace

VideoProof unproven(const QString &what, int segment)
{
    return {Outcome::failure(QStringLiteral("视频核验未通过：") + what,
                             segment >= 0 ? Outcome::Retry::Later : Outcome::Retry::No),
            segment};
}

LessonTime::LessonTime(const QList<ExpectedSegment> &segments)
{
    qint64 bytes = 0;
    for (const ExpectedSegment &segment : segments) {
        total_ += segment.seconds;
        ends_ << total_;
        longest_ = std::max(longest_, segment.seconds);
        if (segment.discontinuity && ends_.size() > 1) // a first segment restarts nothing
            ++discontinuities_;
        if (segment.bytes < 0 || bytes < 0) {
            bytes = -1;
            continue;
        }
        bytes += segment.bytes;
        limits_ << bytes;
    }
    if (bytes < 0)
        limits_.clear();
}

int LessonTime::segmentAt(double seconds) const
{
    if (ends_.isEmpty() || total_ <= 0)
        return -1;
    const auto after = std::upper_bound(ends_.cbegin(), ends_.cend(), seconds);
    return std::min(int(after - ends_.cbegin()), int(ends_.size()) - 1);
}

int LessonTime::segmentAtByte(qint64 offset) const
{
    if (limits_.isEmpty())
        return -1;
    const auto after = std::upper_bound(limits_.cbegin(), limits_.cend(), offset);
    return std::min(int(after - limits_.cbegin()), int(limits_.size()) - 1);
}

VideoProof proveVideo(const QString &path, const VideoExpectation &expected)
{
    const VideoReadBack read =
        expected.container == VideoContainer::Mp4 ? readMp4Back(path) : readTsBack(path, expected);
    if (!read.fault.outcome.ok())
        return read.fault;
    int video = 0;
    int audio = 0;
    for (const TrackTimes &track : read.tracks)
        ++(track.video ? video : audio);
    if (video != expected.videoStreams)
        return streamsDiffer(true, video, expected.videoStreams);
    if (audio != expected.audioStreams)
        return streamsDiffer(false, audio, expected.audioStreams);
    const LessonTime time(expected.segments);
    for (const TrackTimes &track : read.tracks) {
        if (const VideoProof proof = checkTrack(track, time); !proof.outcome.ok())
            return proof;
    }
    return {};
}

SegmentStreams streamsOfSegment(const QString &path)
{
    VideoExpectation any;
    any.videoStreams = any.audioStreams = -1; // the segment itself says
    QFile file(path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.peek(3 * tsPacket) : QByteArray();
    const bool ts =
        firstPacketAt(reinterpret_cast<const unsigned char *>(head.constData()), head.size()) >= 0;
    const VideoReadBack read = ts ? readTsBack(path, any) : readMp4Back(path);
    SegmentStreams streams{read.fault.outcome};
    for (const TrackTimes &track : read.tracks)
        ++(track.video ? streams.video : streams.audio);
    return streams;
}

VideoProof proveLessonVideo(const QString &path, VideoContainer container,
                            const QList<TsSegment> &files)
{
    if (files.isEmpty())
        return unproven(QStringLiteral("没有分段"));
    const SegmentStreams streams = streamsOfSegment(files.first().path);
    if (!streams.outcome.ok())
        return {streams.outcome, 0};
    VideoExpectation expected;
    expected.container = container;
    expected.videoStreams = streams.video;
    expected.audioStreams = streams.audio;
    QList<int> media; // the index in `files` of each media segment
    for (int k = 0; k < files.size(); ++k) {
        const TsSegment &file = files.at(k);
        if (file.init)
            continue;
        media << k;
        expected.segments << ExpectedSegment{file.seconds, file.discontinuity,
                                             QFileInfo(file.path).size()};
    }
    VideoProof proof = proveVideo(path, expected);
    proof.segment = media.value(proof.segment, -1);
    return proof;
}
