#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace httplib
{
class Server;
}
class WireTap;

// A scripted HTTP server on 127.0.0.1 for tests, the sample portal and the
// benches. Answers are looked up by the request target exactly as sent (path
// and query), then by its path alone; anything else is a 404.
class TestPortal
{
public:
    // How one request is answered.
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain; charset=utf-8";
        QList<QPair<QByteArray, QByteArray>> headers; // extra headers, e.g. Location
        int delayMs = 0;                              // wait before the status line
        int stallAfter = -1;                          // after this many body bytes, pause ...
        int stallMs = 0;                              // ... for this long
        int cutAfter = -1; // announce the whole length, send this many bytes, close
        int chunkBytes = 64 * 1024;
        int chunkDelayMs = 0; // pause before each chunk of the body
        qint64 padBytes = 0;  // zero bytes after `body`, made as they are sent
        // A request with a Range header gets 206 and that range of a 200
        // answer; without, the answer goes as it is, as from a server that
        // ignores ranges.
        bool ranges = true;
    };
    // A request as the server saw it, plus its head as it was on the wire.
    struct Request {
        QByteArray target; // path and query exactly as sent
        QByteArray path;   // the target before "?"
        QByteArray head;   // request line and headers, byte for byte (empty without the tap)
        QByteArray range;  // the Range header, empty when none
    };
    using Handler = std::function<std::optional<Answer>(const Request &)>;

    // With `tap` the server sits behind a WireTap, so exact targets and heads
    // are known; without it (benches) targets are the decoded path only.
    explicit TestPortal(bool tap = true);
    ~TestPortal();
    TestPortal(const TestPortal &) = delete;
    TestPortal &operator=(const TestPortal &) = delete;

    quint16 port() const;
    // "127.0.0.1:port", the value for the portal-host setting.
    QString hostPort() const;
    // Absolute http URL of a path (and query) on this server.
    QString url(const QString &target) const;

    void setAnswer(const QByteArray &target, const Answer &answer);
    // Successive requests for `target` get successive answers; the last repeats.
    void setAnswers(const QByteArray &target, const QList<Answer> &answers);
    // The next `times` requests for `target` (exactly as sent) get a reset
    // connection instead of an answer; they never reach the server.
    void resetNext(const QByteArray &target, int times);
    // Asked when no scripted answer matches.
    void setFallback(Handler handler);

    QList<Request> requests() const;
    int count(const QByteArray &target) const;

    static Answer ok(const QByteArray &body, const QByteArray &contentType);

private:
    struct Route {
        QList<Answer> answers;
        int next = 0;
    };
    std::optional<Answer> answerFor(const Request &request);
    void serve(const Request &request, const Answer &answer, void *response);
    bool pause(int ms);

    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<WireTap> tap_;
    std::thread thread_;
    int serverPort_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    QMap<QByteArray, Route> routes_;
    Handler fallback_;
    QList<Request> requests_;
};
