#include "testportal/wiretap.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

WireTap::WireTap(quint16 backendPort) : backendPort_(backendPort)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listener_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

WireTap::~WireTap()
{
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptThread_.join();
    ::close(listener_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : sockets_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &t : relays_)
        t.join();
    // Sockets are closed only here, so no descriptor is reused while a relay
    // or the shutdown above could still name it.
    for (int fd : sockets_)
        ::close(fd);
}

QList<QByteArray> WireTap::heads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
}

void WireTap::resetNext(const QByteArray &target, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    resets_[target] = times;
}

bool WireTap::record(const QByteArray &head, const QByteArray &target)
{
    std::lock_guard<std::mutex> lock(mutex_);
    heads_.append(head);
    auto reset = resets_.find(target);
    if (reset == resets_.end() || reset.value() <= 0)
        return false;
    --reset.value();
    return true;
}

// Closing with a zero linger sends a reset instead of an orderly end. The
// socket leaves the list first, so the destructor does not close it again.
void WireTap::resetClient(int client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(std::find(sockets_.begin(), sockets_.end(), client));
    const linger abort{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(client);
}

void WireTap::acceptLoop()
{
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(client);
        relays_.emplace_back([this, client] { relay(client); });
    }
}

// Client to server: request heads are recorded and tagged; the server's bytes
// go back untouched. Requests in the tests are GETs, so nothing but heads
// flows from the client.
void WireTap::relay(int client)
{
    const int server = connectLoopback(backendPort_);
    if (server < 0) {
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(server);
    }
    std::thread back([client, server] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(server, buffer, sizeof buffer, 0)) > 0)
            if (!sendAll(client, buffer, static_cast<size_t>(n)))
                break;
        ::shutdown(client, SHUT_WR);
    });
    QByteArray pending;
    char buffer[16384];
    ssize_t n;
    while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
        pending.append(buffer, static_cast<int>(n));
        int end;
        while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = pending.left(end + 4);
            pending.remove(0, end + 4);
            const int lineEnd = head.indexOf("\r\n");
            const QList<QByteArray> parts = head.left(lineEnd).split(' ');
            const QByteArray target = parts.size() >= 2 ? parts.at(1) : QByteArray();
            if (record(head, target)) {
                ::shutdown(server, SHUT_RDWR);
                back.join();
                resetClient(client);
                return;
            }
            // Hex, because the server decodes percent escapes in header values too.
            const QByteArray tagged = head.left(lineEnd + 2) + targetHeader + ": " +
                                      target.toHex() + "\r\n" + head.mid(lineEnd + 2);
            if (!sendAll(server, tagged.constData(), static_cast<size_t>(tagged.size())))
                break;
        }
    }
    ::shutdown(server, SHUT_WR);
    back.join();
}
