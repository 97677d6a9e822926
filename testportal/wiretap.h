#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A loopback TCP relay in front of the test server. It keeps the head of
// every request exactly as the client sent it (request line and headers, byte
// for byte) and passes the request target on to the server in an extra
// header, since the server decodes paths and queries before a handler sees them.
class WireTap
{
public:
    static constexpr const char *targetHeader = "X-Wiretap-Target";
    // A socket as the system names it: Winsock's SOCKET or a descriptor.
#ifdef _WIN32
    using Socket = quintptr;
    static constexpr Socket noSocket = ~Socket(0);
#else
    using Socket = int;
    static constexpr Socket noSocket = -1;
#endif

    explicit WireTap(quint16 backendPort);
    ~WireTap();
    WireTap(const WireTap &) = delete;
    WireTap &operator=(const WireTap &) = delete;

    quint16 port() const
    {
        return port_;
    }
    QList<QByteArray> heads() const;
    // The next `times` requests for `target` are answered by a reset of their
    // connection; the server never sees them.
    void resetNext(const QByteArray &target, int times);

private:
    void acceptLoop();
    void relay(Socket client);
    void resetClient(Socket client);
    // Keeps the head; true when the request is to be answered by a reset.
    bool record(const QByteArray &head, const QByteArray &target);

    quint16 backendPort_;
    quint16 port_ = 0;
    Socket listener_ = noSocket;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    QList<QByteArray> heads_;
    QMap<QByteArray, int> resets_;
    std::vector<std::thread> relays_;
    std::vector<Socket> sockets_;
};
