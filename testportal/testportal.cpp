/*
 * Answers GET requests on a loopback port from a table of scripted answers, with the server
 * running on a thread of its own. The handler passes each request to answerFor(), which logs it
 * and picks the answer, then to serve(), which sends it whole or through a provider that can
 * delay, stall, cut or pad the body. One mutex guards the routes, the log, the fallback and the
 * stop flag, which the server's threads share with the caller's. Waits go through pause(), so the
 * destructor can end them early.
 */
#include "testportal/testportal.h"

#include "testportal/wiretap.h"

#include <chrono>
#include <httplib.h>

TestPortal::TestPortal(bool tap) : server_(std::make_unique<httplib::Server>())
{
    server_->set_keep_alive_max_count(1000);
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    server_->Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        Request request;
        const std::string tagged = req.get_header_value(WireTap::targetHeader);
        // The tag holds the target in hex, such as 2f613f62 for "/a?b", and gives it back byte for
        // byte. Without the tag only the path as the server decoded it is at hand.
        request.target = tagged.empty() ? QByteArray::fromStdString(req.path)
                                        : QByteArray::fromHex(QByteArray::fromStdString(tagged));
        const int query = request.target.indexOf('?');
        request.path = query < 0 ? request.target : request.target.left(query);
        request.range = QByteArray::fromStdString(req.get_header_value("Range"));
        const std::optional<Answer> answer = answerFor(request);
        if (!answer) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        // The server cuts the ranges it was asked for out of whatever it
        // sends; an answer that ignores them has them forgotten.
        if (!answer->ranges)
            const_cast<httplib::Request &>(req).ranges.clear();
        serve(request, *answer, &res);
    });
    // Bound before the thread starts, so the port is known by the time the tap below needs it as
    // its backend.
    serverPort_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing until the server runs, so a portal destroyed right
    // away would wait for its thread for ever.
    while (serverPort_ > 0 && !server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (tap)
        tap_ = std::make_unique<WireTap>(static_cast<quint16>(serverPort_));
}

TestPortal::~TestPortal()
{
    {
        // Set under the mutex, or a pause() that has just found the flag false could miss the
        // wake-up and sleep its full time.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // The tap goes first: its relays hold connections to the server, and ending them frees the
    // server's threads from reading on those, so the join below is not held up by them.
    tap_.reset();
    server_->stop();
    thread_.join();
}

quint16 TestPortal::port() const
{
    return tap_ ? tap_->port() : static_cast<quint16>(serverPort_);
}

QString TestPortal::hostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QString TestPortal::url(const QString &target) const
{
    return QStringLiteral("http://") + hostPort() + target;
}

void TestPortal::setAnswer(const QByteArray &target, const Answer &answer)
{
    setAnswers(target, {answer});
}

void TestPortal::setAnswers(const QByteArray &target, const QList<Answer> &answers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the whole route, so a target scripted again starts from its first answer.
    routes_[target] = Route{answers, 0};
}

void TestPortal::resetNext(const QByteArray &target, int times)
{
    // Needs a portal made with the tap, because the reset happens in the relay.
    tap_->resetNext(target, times);
}

void TestPortal::setFallback(Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(handler);
}

QList<TestPortal::Request> TestPortal::requests() const
{
    QList<Request> result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied under this lock and completed after it is released; the tap guards its heads with
        // a mutex of its own.
        result = requests_;
    }
    if (tap_) {
        // Heads arrive in the same order as the requests that carry them.
        const QList<QByteArray> heads = tap_->heads();
        for (int i = 0; i < result.size() && i < heads.size(); ++i)
            result[i].head = heads.at(i);
    }
    return result;
}

int TestPortal::count(const QByteArray &target) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // A request for "/a?b" counts for "/a?b" and for "/a"; one without a query matches on both
    // sides but still counts once.
    for (const Request &r : requests_)
        n += (r.target == target || r.path == target) ? 1 : 0;
    return n;
}

TestPortal::Answer TestPortal::ok(const QByteArray &body, const QByteArray &contentType)
{
    Answer answer;
    answer.body = body;
    answer.contentType = contentType;
    return answer;
}

std::optional<TestPortal::Answer> TestPortal::answerFor(const Request &request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before the lookup, so requests that end in a 404 are counted too.
    requests_.append(request);
    for (const QByteArray &key : {request.target, request.path}) {
        auto route = routes_.find(key);
        if (route == routes_.end() || route->answers.isEmpty())
            continue;
        // With two answers the index goes 0, 1, 1 and so on: after the second request next is 2,
        // and the minimum with 1 holds it at the last answer.
        const int index = std::min(route->next, int(route->answers.size()) - 1);
        route->next = index + 1;
        return route->answers.at(index);
    }
    if (fallback_) {
        // The mutex is still held during this call, so a handler must not call methods of this
        // portal that take it, such as count() or setAnswer().
        Handler fallback = fallback_;
        return fallback(request);
    }
    return std::nullopt;
}

// True when the full time has passed, false as soon as the portal is stopping. The wait releases
// the mutex while it sleeps, so other requests are answered meanwhile.
bool TestPortal::pause(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void TestPortal::serve(const Request &, const Answer &answer, void *response)
{
    auto &res = *static_cast<httplib::Response *>(response);
    if (answer.delayMs > 0 && !pause(answer.delayMs))
        return;
    // Left unset, the server itself says 206 to a request for a range.
    if (answer.status != 200 || !answer.ranges)
        res.status = answer.status;
    for (const auto &header : answer.headers)
        res.set_header(header.first.toStdString(), header.second.toStdString());
    const std::string contentType = answer.contentType.toStdString();
    // An answer that needs no control over its timing, length or padding is handed over whole; the
    // rest need the provider below.
    if (answer.stallAfter < 0 && answer.cutAfter < 0 && answer.chunkDelayMs == 0 &&
        answer.padBytes == 0) {
        res.set_content(answer.body.toStdString(), contentType);
        return;
    }
    // The provider runs after this method has returned, so it captures copies of the body and the
    // answer and no references to locals.
    const QByteArray body = answer.body;
    const qint64 total = body.size() + answer.padBytes;
    // Shared, because the provider is called once per chunk and must remember that the stall has
    // been served; otherwise it would pause again before every later chunk.
    auto stalled = std::make_shared<bool>(false);
    res.set_content_provider(
        static_cast<size_t>(total), contentType,
        [this, body, answer, stalled](size_t offset, size_t length, httplib::DataSink &sink) {
            if (answer.stallAfter >= 0 && !*stalled && offset >= size_t(answer.stallAfter)) {
                *stalled = true;
                if (!pause(answer.stallMs))
                    return false;
            }
            if (answer.cutAfter >= 0 && offset >= size_t(answer.cutAfter))
                return false; // closes the connection short of the announced length
            if (answer.chunkDelayMs > 0 && !pause(answer.chunkDelayMs))
                return false;
            // Chunks end exactly at the stall or cut mark. With 65536-byte chunks and a stall
            // after 100000, the first ends at 65536 and the second at 100000; the next call pauses
            // and then goes on with full chunks.
            size_t end = offset + std::min(length, size_t(answer.chunkBytes));
            if (answer.stallAfter >= 0 && !*stalled)
                end = std::min(end, size_t(answer.stallAfter));
            if (answer.cutAfter >= 0)
                end = std::min(end, size_t(answer.cutAfter));
            if (offset < size_t(body.size())) {
                // A chunk never spans the body and its padding, since the two come from different
                // buffers.
                end = std::min(end, size_t(body.size()));
                return sink.write(body.constData() + offset, end - offset);
            }
            // One block of 1 MiB serves all padding, so a huge answer takes no memory of its own
            // size.
            static const std::string zeros(1 << 20, '\0');
            return sink.write(zeros.data(), std::min(end - offset, zeros.size()));
        });
}
