// SIGTERM (a desktop logout, kill), SIGHUP and SIGINT end the desktop program the way its close box
// does: every open window is asked to close, so a run is stopped, its worker joined and its task
// (with the cookie file) destroyed before the process ends.
//
// wxWidgets takes the signal and calls our handler later on the UI thread, from its event loop,
// so the handler may touch windows.
#pragma once

class wxAppConsole;

// Once, on the UI thread, from the application's start-up.
void InstallStopSignals(wxAppConsole& app);

// The stop signal that came (0 while none). UI thread.
int StopSignalReceived();
