// SIGTERM (a desktop logout, kill), SIGHUP and SIGINT end the desktop program the way its close box
// does: every open window is asked to close, so a run is stopped, its worker joined and its task
// (with the cookie file) destroyed before the process ends.
//
// The platform layer takes the signal (platform/StopRequests.h: on Windows the console's Ctrl-C,
// close, logoff and shutdown stand for them) and our handler runs later on the UI thread, from
// its event loop, so it may touch windows.
#pragma once

class wxAppConsole;

// Once, on the UI thread, from the application's start-up; `app` must outlive the handler, which
// RemoveStopSignals takes away (from the application's OnExit).
void InstallStopSignals(wxAppConsole& app);
void RemoveStopSignals();

// The stop signal that came (0 while none). UI thread.
int StopSignalReceived();
