#include "net/tcpnodelay.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <QByteArray>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

void sendTcpWithoutDelay()
{
    DIR *open = ::opendir("/proc/self/fd");
    if (!open)
        return;
    const int listing = ::dirfd(open);
    while (const dirent *entry = ::readdir(open)) {
        bool number = false;
        const int fd = QByteArray(entry->d_name).toInt(&number);
        int domain = 0;
        socklen_t size = sizeof domain;
        // Anything else (a file, a pipe, a local socket) refuses or is skipped.
        if (!number || fd == listing ||
            ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 ||
            (domain != AF_INET && domain != AF_INET6))
            continue;
        int type = 0;
        size = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
            continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ::closedir(open);
}
#else
// Elsewhere the process's sockets cannot be listed this way; Nagle stays on.
void sendTcpWithoutDelay() {}
#endif
