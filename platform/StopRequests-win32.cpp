// The console's control handler runs on a thread the system starts for each event; the session's
// end comes to a hidden window on a thread of ours. Both record the request and call the listener
// there.
#include "platform/StopRequests.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <windows.h>

namespace platform {
namespace {

std::atomic<int> g_stop{0};
std::mutex g_listenerLock;
std::function<void(int)> g_listener;

void Record(int stop) {
    g_stop = stop;
    std::lock_guard<std::mutex> hold(g_listenerLock);
    if (g_listener)
        g_listener(stop);
}

// Returning would let the system end the process at once, before the clean-up: the process ends
// instead when main returns (or when the system's time limit runs out).
[[noreturn]] void HoldUntilTheProcessEnds() {
    for (;;)
        Sleep(INFINITE);
}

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
    Record(stop);
    if (stop == STOP_INTERRUPT)
        return TRUE;
    HoldUntilTheProcessEnds();
}

LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE; // nothing to ask anybody: the run stops and cleans up when the session ends
    case WM_ENDSESSION:
        if (wParam) {
            Record(STOP_TERMINATE);
            HoldUntilTheProcessEnds();
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Lives as long as the process: the window must answer until the process ends.
void RunSessionWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = OnSessionMessage;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"OrlapenSessionEnd";
    if (!RegisterClassW(&windowClass))
        return;
    // Top-level and never shown: a message-only window is not told of the session's end.
    if (!CreateWindowExW(0, windowClass.lpszClassName, L"Orlapen", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                         nullptr, instance, nullptr))
        return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}

} // namespace

void WatchStopRequests() {
    static std::once_flag installed;
    std::call_once(installed, [] { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
}

void WatchSessionEnd() {
    static std::once_flag started;
    std::call_once(started, [] { std::thread(RunSessionWindow).detach(); });
}

int StopRequest() { return g_stop; }

void ClearStopRequest() { g_stop = 0; }

void SetStopListener(std::function<void(int stop)> listener) {
    std::lock_guard<std::mutex> hold(g_listenerLock);
    g_listener = std::move(listener);
}

} // namespace platform
