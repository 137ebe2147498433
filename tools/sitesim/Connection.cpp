#include "tools/sitesim/Connection.h"

#include <httplib.h>

#include <dirent.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace sitesim::detail {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSlice = std::chrono::milliseconds(100);

int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// One end of socket `fd` (getsockname or getpeername) against the numeric host and port that
// cpp-httplib wrote into the request, which it got the same way.
bool EndIs(int fd, int (*end)(int, sockaddr*, socklen_t*), const std::string& host, int port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (end(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || PortOf(address) != port)
        return false;
    char text[NI_MAXHOST];
    return getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, text, sizeof(text), nullptr, 0,
                       NI_NUMERICHOST) == 0 &&
           host == text;
}

} // namespace

int FindServerSocket(const httplib::Request& request) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int found = -1;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        if (EndIs(static_cast<int>(fd), getsockname, request.local_addr, request.local_port) &&
            EndIs(static_cast<int>(fd), getpeername, request.remote_addr, request.remote_port)) {
            found = static_cast<int>(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

void WaitUntilDelivered(int fd, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int unacknowledged = 0;
    while (ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void ResetConnection(int fd) {
    // A zero linger time makes the close an abort: the kernel sends an RST, not a FIN.
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    // But httplib shuts the socket down before it closes it, and that shutdown sends a FIN, which
    // the client reads as a clean end of the stream before the RST arrives. Abort now: on Linux,
    // connecting a TCP socket to AF_UNSPEC dissolves the connection the way that close would.
    // The descriptor stays open, for httplib to close.
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    connect(fd, &none, sizeof(none));
}

bool OpenStreams::Add(int fd) {
    std::lock_guard lock(m_mutex);
    if (m_bStopping)
        return false;
    if (fd >= 0)
        m_fds.insert(fd);
    return true;
}

void OpenStreams::Remove(int fd) {
    std::lock_guard lock(m_mutex);
    m_fds.erase(fd);
}

void OpenStreams::StopAll() {
    std::lock_guard lock(m_mutex);
    m_bStopping = true;
    // Only a shutdown: the descriptors still belong to httplib, which closes them.
    for (const int fd : m_fds)
        shutdown(fd, SHUT_RDWR);
}

void OpenStreams::Reopen() {
    std::lock_guard lock(m_mutex);
    m_bStopping = false;
}

bool OpenStreams::WaitWhileWanted(int fd, std::chrono::milliseconds wait) const {
    const auto deadline = Clock::now() + wait;
    while (!m_bStopping) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return true;
        const auto slice = std::min<std::chrono::milliseconds>(left, kSlice);
        if (fd < 0) {
            std::this_thread::sleep_for(slice);
            continue;
        }
        // Only the end of the client's side is asked for: a request it already sent behind this
        // one (POLLIN) is no reason to stop.
        pollfd client{fd, POLLRDHUP, 0};
        if (poll(&client, 1, static_cast<int>(slice.count())) > 0 &&
            (client.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0)
            return false;
    }
    return false;
}

} // namespace sitesim::detail
