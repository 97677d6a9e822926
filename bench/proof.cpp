// Times the proof of a written video against the remux that wrote it: the
// segments of a local media playlist are remuxed into an MP4 file and
// joined into a transport stream, and each is read back and proven. Prints
// the CPU seconds of each
// and each proof's share of the remux's, the medians of RUNS (5) rounds.
#include "mux/mp4remux.h"
#include "mux/tssegment.h"
#include "mux/videofile.h"
#include "mux/videoproof.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace
{
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The CPU seconds `work` took, or -1 when it failed.
double timed(const std::function<bool()> &work)
{
    const double start = cpuSeconds();
    return work() ? cpuSeconds() - start : -1;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The segments of a media playlist of local files, with their #EXTINF times.
QList<TsSegment> segmentsOf(const QString &playlist)
{
    QFile file(playlist);
    QList<TsSegment> segments;
    if (!file.open(QIODevice::ReadOnly))
        return segments;
    const QDir dir = QFileInfo(playlist).dir();
    double seconds = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("#EXTINF:"))
            seconds = line.mid(8, line.indexOf(',') - 8).toDouble();
        else if (!line.isEmpty() && !line.startsWith('#'))
            segments << TsSegment{dir.filePath(QString::fromUtf8(line)), false, seconds};
    }
    return segments;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvel_bench_proof PLAYLIST WORK_FOLDER\n");
        return 2;
    }
    const QList<TsSegment> segments = segmentsOf(QString::fromLocal8Bit(argv[1]));
    const QString work = QString::fromLocal8Bit(argv[2]);
    const int runs =
        qEnvironmentVariableIsSet("RUNS") ? std::max(qEnvironmentVariableIntValue("RUNS"), 1) : 5;
    if (segments.isEmpty()) {
        std::fprintf(stderr, "quorvel_bench_proof: no segments in %s\n", argv[1]);
        return 1;
    }
    const SegmentStreams streams = streamsOfSegment(segments.first().path);
    VideoExpectation expected{VideoContainer::Mp4, streams.video, streams.audio, {}};
    qint64 bytes = 0;
    for (const TsSegment &segment : segments) {
        const qint64 size = QFileInfo(segment.path).size();
        bytes += size;
        expected.segments << ExpectedSegment{segment.seconds, segment.discontinuity, size};
    }

    const QString ts = work + QStringLiteral("/proof.ts");
    QFile joined(ts);
    if (!joined.open(QIODevice::WriteOnly))
        return 1;
    for (const TsSegment &segment : segments) {
        QFile in(segment.path);
        if (!in.open(QIODevice::ReadOnly) || joined.write(in.readAll()) != in.size())
            return 1;
    }
    joined.close();
    VideoExpectation asTs = expected;
    asTs.container = VideoContainer::Ts;

    QString cause;
    const auto proven = [&cause](const QString &path, const VideoExpectation &expected) {
        const VideoProof proof = proveVideo(path, expected);
        cause = proof.outcome.cause;
        return proof.outcome.ok();
    };
    // In rounds, each proof just after its remux, so that a change in the
    // machine's load weighs on both alike.
    const QString mp4 = work + QStringLiteral("/proof.mp4");
    QVector<double> remuxes, mp4Proofs, tsProofs, mp4Shares, tsShares;
    for (int round = 0; round < runs; ++round) {
        const double remux = timed([&] {
            VideoFile video;
            return video.open(mp4).ok() && remuxToMp4(segments, video.device()).outcome.ok() &&
                   video.commit(mp4).ok();
        });
        const double mp4Proof = timed([&] { return proven(mp4, expected); });
        const double tsProof = timed([&] { return proven(ts, asTs); });
        if (remux < 0 || mp4Proof < 0 || tsProof < 0) {
            std::fprintf(stderr, "quorvel_bench_proof: a remux or a proof failed: %s\n",
                         qPrintable(cause));
            return 1;
        }
        remuxes << remux;
        mp4Proofs << mp4Proof;
        tsProofs << tsProof;
        mp4Shares << 100 * mp4Proof / remux;
        tsShares << 100 * tsProof / remux;
    }
    std::printf("lesson: %d segments, %lld MiB, median of %d rounds\n", int(segments.size()),
                bytes >> 20, runs);
    std::printf("remux into MP4: %.3f s CPU\n", median(remuxes));
    std::printf("proof of the MP4 file: %.4f s CPU, %.2f %% of the remux\n", median(mp4Proofs),
                median(mp4Shares));
    std::printf("proof of the joined .ts: %.4f s CPU, %.2f %% of the remux\n", median(tsProofs),
                median(tsShares));
    return 0;
}
