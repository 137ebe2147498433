#include "ui/StopSignals.h"

#include <csignal>

#include <wx/app.h>
#include <wx/toplevel.h>

namespace {

int g_nStopSignal = 0;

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
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        app.SetSignalHandler(signal, OnStopSignal);
}

int StopSignalReceived() {
    return g_nStopSignal;
}
