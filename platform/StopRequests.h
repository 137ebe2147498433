// Requests from outside to stop the program, whatever the system calls them, given as the POSIX
// signal number they are or stand for, so that a program stopped by one exits with 128 + that
// number on every system:
//   Linux:   SIGINT (Ctrl-C) -> STOP_INTERRUPT, SIGTERM (kill, a desktop logout) -> STOP_TERMINATE,
//            SIGHUP (the terminal went away) -> STOP_HANGUP.
//   Windows: Ctrl-C and Ctrl-Break -> STOP_INTERRUPT, the console window closed -> STOP_HANGUP,
//            logoff and shutdown -> STOP_TERMINATE.
// Once watching, none of them ends the process by itself: the program notices the request
// (StopRequest(), or a listener), stops what it does, cleans up and returns from main. On
// Windows, the system ends the process as soon as the handler of a close, logoff or shutdown
// returns, so that handler never returns: the process ends when main returns, clean-up done (or
// when the system's own time limit for it runs out).
//
// Windows tells a logoff or a shutdown to a console program as an event only while the program
// has not loaded user32.dll; ours all load it (shell32 and ole32 bring it in), so they hear of it
// only as WM_QUERYENDSESSION and WM_ENDSESSION to their top-level windows, and a program without
// one is ended with no clean-up. A program with windows
// of its own takes those there (ui/StopSignals.cpp); one without asks WatchSessionEnd for a window.
//
// Threads: WatchStopRequests, WatchSessionEnd and ClearStopRequest from the main thread;
// StopRequest from any. A listener runs on a thread of this layer, never inside a signal handler,
// so it may lock and allocate; it must not block, as the next request waits for it.
#pragma once

#include <functional>

namespace platform {

inline constexpr int STOP_HANGUP = 1;
inline constexpr int STOP_INTERRUPT = 2;
inline constexpr int STOP_TERMINATE = 15;

// Starts taking the stop requests for this process; calling it again does no harm. On Linux the
// signals interrupt a blocking read (no SA_RESTART), so a password prompt ends when one comes.
void WatchStopRequests();

// For a program without windows of its own (the command-line program), after WatchStopRequests:
// on Windows, a hidden top-level window on a thread of this layer, which lets the session end,
// records STOP_TERMINATE once it ends and, like the console's handler, never returns from that
// message, as the system ends the process as soon as it has. Nothing where no window can be made
// (no desktop), and nothing on Linux, where the session's end is SIGTERM. Calling it again does
// no harm.
void WatchSessionEnd();

// The latest stop request (STOP_...), 0 while none came since the watch started or was cleared.
int StopRequest();

// Forgets the requests so far (a program run in-process again starts afresh).
void ClearStopRequest();

// Called with each stop request once it is recorded; empty removes the listener. Returns after a
// call of the previous listener in flight has finished, so once a new one (or none) is set the
// old one is never called again. Starts the thread that calls listeners on the first call.
void SetStopListener(std::function<void(int stop)> listener);

} // namespace platform
