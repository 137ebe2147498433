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
}

void RemoveStopSignals() {
    platform::SetStopListener(nullptr);
}

int StopSignalReceived() {
    return g_nStopSignal;
}
