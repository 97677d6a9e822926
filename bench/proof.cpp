// Times the proof of a written video against the remux that wrote it: the
// segments of a local media playlist are remuxed into an MP4 file and
// joined into a transport stream, and each is read back and proven (the MP4
// file with the segments it was made from). Prints
// the CPU seconds of each, the proofs as the median of RUNS (5) runs and as
// a share of the remux's.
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

// The CPU seconds `work` took: the median of `runs` runs.
double timed(int runs, const std::function<bool()> &work)
{
    QVector<double> times;
    for (int k = 0; k < runs; ++k) {
        const double start = cpuSeconds();
        if (!work())
            return -1;
        times << cpuSeconds() - start;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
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
    const int runs = std::max(qEnvironmentVariableIntValue("RUNS"), 1);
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
        expected.sources << segment.path;
    }

    const QString mp4 = work + QStringLiteral("/proof.mp4");
    const double remux = timed(1, [&] {
        VideoFile video;
        return video.open(mp4).ok() && remuxToMp4(segments, video.device()).outcome.ok() &&
               video.commit(mp4).ok();
    });
    const QString ts = work + QStringLiteral("/proof.ts");
    QFile joined(ts);
    if (remux < 0 || !joined.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "quorvel_bench_proof: the videos could not be made\n");
        return 1;
    }
    for (const TsSegment &segment : segments) {
        QFile in(segment.path);
        if (!in.open(QIODevice::ReadOnly) || joined.write(in.readAll()) != in.size())
            return 1;
    }
    joined.close();

    QString cause;
    const auto proven = [&cause](const QString &path, const VideoExpectation &expected) {
        const VideoProof proof = proveVideo(path, expected);
        cause = proof.outcome.cause;
        return proof.outcome.ok();
    };
    const double mp4Proof = timed(runs, [&] { return proven(mp4, expected); });
    VideoExpectation asTs = expected;
    asTs.container = VideoContainer::Ts;
    asTs.sources.clear();
    const double tsProof = timed(runs, [&] { return proven(ts, asTs); });
    if (mp4Proof < 0 || tsProof < 0) {
        std::fprintf(stderr, "quorvel_bench_proof: a proof failed: %s\n", qPrintable(cause));
        return 1;
    }
    std::printf("lesson: %d segments, %lld MiB\n", int(segments.size()), bytes >> 20);
    std::printf("remux into MP4: %.3f s CPU\n", remux);
    std::printf("proof of the MP4 file: %.4f s CPU, %.2f %% of the remux\n", mp4Proof,
                100 * mp4Proof / remux);
    std::printf("proof of the joined .ts: %.4f s CPU, %.2f %% of the remux\n", tsProof,
                100 * tsProof / remux);
    return 0;
}
