// The console's control handler runs on a thread the system starts for each event: it records
// the request and calls the listener there.
#include "platform/StopRequests.h"

#include <atomic>
#include <mutex>

#include <windows.h>

namespace platform {
namespace {

std::atomic<int> g_stop{0};
std::mutex g_listenerLock;
std::function<void(int)> g_listener;

int StopOf(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return STOP_INTERRUPT;
    case CTRL_CLOSE_EVENT:
        return STOP_HANGUP;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return STOP_TERMINATE;
    default:
        return 0;
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int stop = StopOf(event);
    if (stop == 0)
        return FALSE; // not ours: the next handler (the system's) takes it
    g_stop = stop;
    {
        std::lock_guard<std::mutex> hold(g_listenerLock);
        if (g_listener)
            g_listener(stop);
    }
    if (stop == STOP_INTERRUPT)
        return TRUE;
    // Returning would let the system end the process at once, before the clean-up: the process
    // ends instead when main returns (or when the system's time limit runs out).
    for (;;)
        Sleep(INFINITE);
}

} // namespace

void WatchStopRequests() {
    static std::once_flag installed;
    std::call_once(installed, [] { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
}

int StopRequest() { return g_stop; }

void ClearStopRequest() { g_stop = 0; }

void SetStopListener(std::function<void(int stop)> listener) {
    std::lock_guard<std::mutex> hold(g_listenerLock);
    g_listener = std::move(listener);
}

} // namespace platform
