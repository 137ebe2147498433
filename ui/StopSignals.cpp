#include "ui/StopSignals.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include "platform/StopRequests.h"

namespace {

int g_nStopSignal = 0; // UI thread only

void OnStopSignal(int signal) {
    if (g_nStopSignal == 0)
        g_nStopSignal = signal;
    // A copy: closing a window may take it off the list.
    const wxWindowList windows = wxTopLevelWindows;
    for (wxWindow* window : windows)
        window->Close();
}

} // namespace

void InstallStopSignals(wxAppConsole& app) {
    platform::WatchStopRequests();
    // The listener runs on the platform layer's thread; CallAfter queues the call for the UI
    // thread and wakes its event loop.
    platform::SetStopListener([&app](int stop) { app.CallAfter([stop] { OnStopSignal(stop); }); });
    // On Windows a logoff or a shutdown reaches a GUI program as window messages. The session may
    // end: nothing to ask the user. Once it ends, the system ends the process as soon as the
    // handler returns, so the windows are closed in it: each stops and joins its run, which
    // deletes that run's cookie file.
    app.Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent&) {});
    app.Bind(wxEVT_END_SESSION, [](wxCloseEvent&) { OnStopSignal(platform::STOP_TERMINATE); });
}

void RemoveStopSignals() {
    platform::SetStopListener(nullptr);
}

int StopSignalReceived() {
    return g_nStopSignal;
}
