/*
 * Serves a small fake site for tests through one fallback handler that picks its answer from the
 * path of each request. A client is led from the date page to a day's lesson data, then by content
 * id to a play address, a playlist and its segments, and each answer carries what the next request
 * needs. serve() must run first, as it copies the days and media into the handler. The delay
 * settings are read anew for each segment, so a test can change them during a run.
 */
#pragma once

#include "testportal/testportal.h"
#include "tests/support/hlsmedia.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <atomic>

// A portal of made-up teaching days on a TestPortal: date page, lesson data,
// play addresses, and per lesson a playlist of segments: the test media's
// MPEG-TS segments in turn, so that each lesson makes a real video.
struct FakeLesson {
    QString title;
    QString aspect;
    QString id;
};
using FakeDay = QPair<QString, QList<FakeLesson>>; // date, lessons

class LessonPortal
{
public:
    static constexpr const char *lessonPath = "/api/special/elyb/jydata";
    static constexpr const char *playPath = "/api/portal/h5inter/auth-play";
    static constexpr const char *author = "王老师";

    LessonPortal() : server_(std::make_unique<TestPortal>()) {}

    TestPortal &server() { return *server_; }

    // The lesson data of a day whose date is `failingDate` is an error page.
    void serve(const QList<FakeDay> &days, int segmentsPerLesson = 2,
               const QString &failingDate = QString())
    {
        QString options;
        // The value carries the day's index, so the second day is "day1"; the lesson data branch
        // reads that number back to find the day.
        for (int i = 0; i < days.size(); ++i)
            options +=
                QStringLiteral("<option value=\"day%1\">%2</option>").arg(i).arg(days.at(i).first);
        const QByteArray page = ("<select>" + options + "</select>").toUtf8();
        QByteArray playlist = "#EXTM3U\n";
        // The names are relative, so a playlist at /m/ID/v.mp4.m3u8 leads to /m/ID/seg/s0.ts, and
        // one playlist text does for every lesson.
        for (int i = 0; i < segmentsPerLesson; ++i)
            playlist += "#EXTINF:1,\nseg/s" + QByteArray::number(i) + ".ts\n";
        playlist += "#EXT-X-ENDLIST\n";
        const QList<QByteArray> media = segments.isEmpty() ? hlsMedia().segments : segments;
        // The handler keeps `this` for the delay settings. The atomic members make the class
        // neither copyable nor movable, so that pointer holds as long as the portal lives.
        server_->setFallback(
            [this, page, days, playlist, failingDate,
             media](const TestPortal::Request &request) -> std::optional<TestPortal::Answer> {
                if (request.path == lessonPath) {
                    // All that follows the first "day" must be the number: "day1" gives 1, while
                    // trailing text makes toInt() return 0, the first day. The index must be
                    // within `days`.
                    const int day = request.target.mid(request.target.indexOf("day") + 3).toInt();
                    if (days.at(day).first == failingDate)
                        return TestPortal::ok("<html>502</html>", "text/html");
                    return TestPortal::ok(dayJson(days.at(day).first, days.at(day).second),
                                          "application/json");
                }
                if (request.path == playPath) {
                    // All after the first '=' counts as the id, so it has to be the request's only
                    // parameter; fetched() cuts it the same way.
                    const QByteArray id = request.target.mid(request.target.indexOf('=') + 1);
                    return TestPortal::ok("{\"info\":{\"playurl\":\"" +
                                              server_->url("/m/" + id + "/v.mp4.m3u8").toUtf8() +
                                              "\"}}",
                                          "application/json");
                }
                if (request.path.endsWith(".m3u8"))
                    return TestPortal::ok(playlist, "application/vnd.apple.mpegurl");
                if (request.path.endsWith(".ts")) {
                    // The last "/s" is needed because "/seg" matches too: "/m/ID/seg/s12.ts"
                    // leaves "12.ts", and without its last three characters 12.
                    const int n =
                        request.path.mid(request.path.lastIndexOf("/s") + 2).chopped(3).toInt();
                    // Segments beyond the media start over: with 3 media, number 4 gets media 1.
                    // The max() avoids a division by zero when there are none, and value() then
                    // gives an empty body.
                    TestPortal::Answer segment = TestPortal::ok(
                        media.value(n % std::max(int(media.size()), 1)), "video/mp2t");
                    if (n >= fastSegments)
                        segment.delayMs = segmentDelayMs;
                    return segment;
                }
                return TestPortal::ok(page, "text/html; charset=utf-8");
            });
    }

    // Content ids whose play address was asked for, in order.
    QStringList fetched() const
    {
        // An id asked for twice is listed twice, so repeated requests show.
        QStringList ids;
        for (const TestPortal::Request &request : server_->requests())
            if (request.path == playPath)
                ids << QString::fromUtf8(request.target.mid(request.target.indexOf('=') + 1));
        return ids;
    }

    static QByteArray dayJson(const QString &date, const QList<FakeLesson> &lessons)
    {
        QJsonArray group;
        for (const FakeLesson &lesson : lessons)
            group.append(QJsonObject{{"title", lesson.title},
                                     {"aspect", lesson.aspect},
                                     {"author", author},
                                     {"contentId", lesson.id}});
        // The lessons sit two levels down, in the "data" of the only element of the outer "data".
        return QJsonDocument(
                   QJsonObject{{"date", date}, {"data", QJsonArray{QJsonObject{{"data", group}}}}})
            .toJson();
    }

    static QString label(const QString &date, const QString &grade, const FakeLesson &lesson)
    {
        // No dash stands between the author and the id.
        return date + "-" + grade + "-" + lesson.title + "-" + lesson.aspect + "-" + author +
               lesson.id;
    }

    static QStringList recordLines(const QString &root)
    {
        // A missing record and an empty one both give an empty list.
        QFile record(root + "/ydown.txt");
        if (!record.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    std::atomic<int> segmentDelayMs{0};
    // Segments before this one answer at once, whatever the delay.
    std::atomic<int> fastSegments{0};
    // What the segments hold in turn, set before serve(); the test media's
    // when empty.
    QList<QByteArray> segments;

private:
    std::unique_ptr<TestPortal> server_;
};
