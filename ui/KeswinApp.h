// CKeswinApp: the application object. Its InitInstance is the whole life of the process: libcurl
// set up once, the choice of road (update/StartRoad.h: the update road only where an update can
// be installed), then either the update road or the main dialog.
//
// Everything but the road choice (see BeginRoadChoice) runs on the UI thread. wxWidgets calls
// OnInit and then OnRun; InitInstance runs from OnRun, without a main loop of its own (each dialog
// runs its own modal loop), so the process ends with a normal exit status when it returns.
#pragma once

#include <future>
#include <string>
#include <vector>

#include <wx/app.h>

#include "update/StartRoad.h"

class CKeswinApp : public wxApp {
public:
    // The program's arguments as the C runtime handed them over, byte for byte (file names are
    // bytes on Linux; wxWidgets would pass them through a locale conversion).
    static void SetRawArguments(int argc, char** argv);

    // Sets up libcurl and starts choosing the start-up road (update/StartRoad.h) on a thread of
    // its own, before the toolkit starts; InitInstance waits for the answer before any window.
    // Called by main before anything else.
    static void BeginRoadChoice(const std::string& programPath);

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    // Always false: the process ends when it returns.
    bool InitInstance();

private:
    static std::vector<std::string> s_arguments;
    static std::future<StartRoad> s_roadChoice;
};

wxDECLARE_APP(CKeswinApp);
