// What the faults need of a request's connection beyond what cpp-httplib offers its handlers:
// the accepted socket itself (to reset it, or to notice the client leaving while an answer is
// held back), and a way for Stop() to cut answers that are still streaming.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

namespace httplib {
struct Request;
}

namespace sitesim::detail {

// The accepted socket that `request` came in on, or -1 when none is found. cpp-httplib 0.11 does
// not hand it to handlers, but it tells both ends' addresses, which no other socket of the process
// shares. The descriptor stays valid while the request's handler and content provider run:
// httplib closes it only after both, and after the response's resource releaser.
int FindServerSocket(const httplib::Request& request);

// Waits, at most `limit`, until the client has acknowledged everything written to `fd`, so that
// an abort which follows does not throw away the part of the answer meant to arrive.
void WaitUntilDelivered(int fd, std::chrono::milliseconds limit);

// Aborts the connection with a TCP RST where a close would send a FIN.
void ResetConnection(int fd);

// The sockets whose answers are still streaming or held back, so that Stop() can end them: a
// worker blocked in a write to a client that stopped reading would otherwise keep the server
// from stopping. Thread-safe.
class OpenStreams {
public:
    // Tracks `fd` (-1: nothing to track) until Remove; false once the site is stopping, in which
    // case the stream must not start.
    bool Add(int fd);
    void Remove(int fd);
    bool Stopping() const { return m_bStopping; }
    // Marks the site as stopping and shuts down every tracked socket, which wakes a blocked write
    // or poll at once.
    void StopAll();
    // Before the site serves again.
    void Reopen();

    // Waits `wait` in slices of at most 100 ms; false as soon as the site is stopping or the client
    // on `fd` has closed or reset its end (with `fd` -1, only the former is noticed).
    bool WaitWhileWanted(int fd, std::chrono::milliseconds wait) const;

private:
    std::mutex m_mutex;
    std::set<int> m_fds;
    std::atomic<bool> m_bStopping{false};
};

} // namespace sitesim::detail
