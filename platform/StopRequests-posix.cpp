// The signal handler records the signal and writes its number into a pipe; the listener thread
// reads the pipe and calls the listener outside the handler. The pipe's writing end never blocks
// (a full pipe loses only a wake-up: the request itself is in g_stop) and is never closed, since
// a signal may come at any moment until the process ends.
#include "platform/StopRequests.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<int> g_stop{0};
std::atomic<int> g_wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "set inside a signal handler");
static_assert(SIGHUP == STOP_HANGUP && SIGINT == STOP_INTERRUPT && SIGTERM == STOP_TERMINATE);

std::mutex g_listenerLock;
std::function<void(int)> g_listener;

void OnSignal(int signal) {
    const int savedErrno = errno;
    g_stop = signal;
    if (const int fd = g_wakeFd.load(); fd >= 0) {
        const char number = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t ignored = write(fd, &number, 1);
    }
    errno = savedErrno;
}

void CallListener(int readFd) {
    for (;;) {
        char number = 0;
        const ssize_t n = read(readFd, &number, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::lock_guard<std::mutex> hold(g_listenerLock);
        if (g_listener)
            g_listener(number);
    }
}

void StartListenerThread() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // Lives as long as the process, as the pipe does: nobody joins it.
    std::thread(CallListener, fds[0]).detach();
    g_wakeFd = fds[1];
}

} // namespace

void WatchStopRequests() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read (a password prompt) ends when a stop comes.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// A logout reaches the program as SIGTERM, which WatchStopRequests takes.
void WatchSessionEnd() {}

int StopRequest() { return g_stop; }

void ClearStopRequest() { g_stop = 0; }

void SetStopListener(std::function<void(int stop)> listener) {
    static std::once_flag started;
    std::call_once(started, StartListenerThread);
    std::lock_guard<std::mutex> hold(g_listenerLock);
    g_listener = std::move(listener);
}

} // namespace platform
