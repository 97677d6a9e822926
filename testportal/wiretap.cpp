/*
 * Relays loopback connections to a backend port, noting each request head and adding a header with
 * its target. acceptLoop() starts a relay() thread per client, which opens its own backend
 * connection and runs a second thread for the bytes coming back. record() decides for each head
 * whether it is passed on or the client is reset. One mutex guards the heads, the reset counts and
 * the list of sockets, which these threads share with the caller.
 */
#include "testportal/wiretap.h"

#include <algorithm>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace
{
#ifdef _WIN32
constexpr int bothWays = SD_BOTH;
constexpr int sendingWay = SD_SEND;
// Windows raises no signal on a closed peer.
constexpr int sendFlags = 0;
// The socket type is unsigned here, so a test for a negative value would never fail.
bool valid(WireTap::Socket socket)
{
    return socket != INVALID_SOCKET;
}
void closeSocket(WireTap::Socket socket)
{
    ::closesocket(socket);
}
int pollOne(pollfd &entry, int ms)
{
    return ::WSAPoll(&entry, 1, ms);
}
#else
constexpr int bothWays = SHUT_RDWR;
constexpr int sendingWay = SHUT_WR;
// Sending to a peer that has closed would otherwise raise SIGPIPE, which ends the process by
// default; with the flag send() just returns an error.
constexpr int sendFlags = MSG_NOSIGNAL;
bool valid(WireTap::Socket socket)
{
    return socket >= 0;
}
void closeSocket(WireTap::Socket socket)
{
    ::close(socket);
}
int pollOne(pollfd &entry, int ms)
{
    return ::poll(&entry, 1, ms);
}
#endif

void setOption(WireTap::Socket socket, int level, int name, int value)
{
    ::setsockopt(socket, level, name, reinterpret_cast<const char *>(&value), sizeof value);
}

WireTap::Socket connectLoopback(quint16 port)
{
    const WireTap::Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        closeSocket(fd);
        return WireTap::noSocket;
    }
    // Small writes go out at once instead of waiting for earlier ones to be acknowledged.
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    return fd;
}

bool sendAll(WireTap::Socket fd, const char *data, size_t size)
{
    while (size > 0) {
        // send() may take less than it is offered, hence the loop; the cap of 1 MiB keeps the size
        // within the int that Winsock expects.
        const auto n = ::send(fd, data, int(std::min<size_t>(size, 1 << 20)), sendFlags);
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
#ifdef _WIN32
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    setOption(listener_, SOL_SOCKET, SO_REUSEADDR, 1);
    // The port stays zero, so the system picks a free one, which getsockname() reads back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listener_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the loop uses the listener as soon as it runs.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

WireTap::~WireTap()
{
    stopping_ = true;
    ::shutdown(listener_, bothWays);
    // Once this thread has ended no relay can be added, so relays_ can be walked below without the
    // lock.
    acceptThread_.join();
    closeSocket(listener_);
    {
        // Shutting the sockets down wakes relays blocked in recv(). The lock is needed because a
        // running relay may still add its server socket or take out its client.
        std::lock_guard<std::mutex> lock(mutex_);
        for (Socket fd : sockets_)
            ::shutdown(fd, bothWays);
    }
    // Joined without the lock, since a relay on its way out may still need it in record() or
    // resetClient().
    for (std::thread &t : relays_)
        t.join();
    // Sockets are closed only here, so no descriptor is reused while a relay
    // or the shutdown above could still name it.
    for (Socket fd : sockets_)
        closeSocket(fd);
#ifdef _WIN32
    ::WSACleanup();
#endif
}

QList<QByteArray> WireTap::heads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
}

void WireTap::resetNext(const QByteArray &target, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces what was left of an earlier count instead of adding to it.
    resets_[target] = times;
}

bool WireTap::record(const QByteArray &head, const QByteArray &target)
{
    std::lock_guard<std::mutex> lock(mutex_);
    heads_.append(head);
    auto reset = resets_.find(target);
    // With a count of 2 the first two requests return true and leave 1, then 0; the third finds 0
    // and is passed on.
    if (reset == resets_.end() || reset.value() <= 0)
        return false;
    --reset.value();
    return true;
}

// Closing with a zero linger sends a reset instead of an orderly end. The
// socket leaves the list first, so the destructor does not close it again.
void WireTap::resetClient(Socket client)
{
    // Held until the socket is closed, so the destructor cannot meet a descriptor in the list that
    // the system has already given to something else.
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(std::find(sockets_.begin(), sockets_.end(), client));
    const linger abort{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abort),
                 sizeof abort);
    closeSocket(client);
}

void WireTap::acceptLoop()
{
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The wait ends after 100 ms at the latest, so stopping_ is looked at again even when no
        // client comes.
        if (pollOne(p, 100) <= 0)
            continue;
        const Socket client = ::accept(listener_, nullptr, nullptr);
        if (!valid(client))
            continue;
        // Taken before the relay starts, so the client is in the list by the time resetClient()
        // looks for it there.
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(client);
        relays_.emplace_back([this, client] { relay(client); });
    }
}

// Client to server: request heads are recorded and tagged; the server's bytes
// go back untouched. Requests in the tests are GETs, so nothing but heads
// flows from the client.
void WireTap::relay(Socket client)
{
    const Socket server = connectLoopback(backendPort_);
    if (!valid(server)) {
        ::shutdown(client, bothWays);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(server);
    }
    // Carries answers back while the loop below reads requests. When the server closes, only the
    // sending side of the client is shut, which tells it that the answer has ended.
    std::thread back([client, server] {
        char buffer[65536];
        int n;
        while ((n = int(::recv(server, buffer, sizeof buffer, 0))) > 0)
            if (!sendAll(client, buffer, static_cast<size_t>(n)))
                break;
        ::shutdown(client, sendingWay);
    });
    // Kept between reads, because a head may arrive in pieces and one read may bring several
    // heads.
    QByteArray pending;
    char buffer[16384];
    int n;
    while ((n = int(::recv(client, buffer, sizeof buffer, 0))) > 0) {
        pending.append(buffer, n);
        int end;
        while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = pending.left(end + 4);
            pending.remove(0, end + 4);
            const int lineEnd = head.indexOf("\r\n");
            const QList<QByteArray> parts = head.left(lineEnd).split(' ');
            // "GET /a?b HTTP/1.1" splits into three parts with the target second; a line without a
            // space gives an empty target.
            const QByteArray target = parts.size() >= 2 ? parts.at(1) : QByteArray();
            if (record(head, target)) {
                ::shutdown(server, bothWays);
                // The other thread writes to the client, so it must have ended before
                // resetClient() closes that socket.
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
    ::shutdown(server, sendingWay);
    // Waits for the rest of an answer still on its way; a std::thread destroyed before it is
    // joined would end the program.
    back.join();
}
